// The toolpath's SVG page, read back as XML: well-formed, one element per move in the
// toolpath group with its class, source line and geometry, the group fitted to the page.

#include "program/toolpath_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "program/nc_state.h"
#include "program/toolpath.h"

namespace quelvar::program {
namespace {

struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<Element> children;
  std::string text;

  std::string Attribute(const std::string& key) const {
    const auto found = attributes.find(key);
    return found == attributes.end() ? "" : found->second;
  }
};

// A strict reader of the XML the writer produces: a declaration, one root element,
// quoted attributes, the five named entities and numeric references, matching end tags.
class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : text_(text) {}

  std::optional<Element> Document() {
    if (text_.starts_with("<?xml")) {
      const std::size_t end = text_.find("?>");
      if (end == std::string_view::npos) {
        return Fail("unterminated declaration");
      }
      pos_ = end + 2;
    }
    SkipSpace();
    Element root;
    if (!ReadElement(root)) {
      return std::nullopt;
    }
    SkipSpace();
    if (pos_ != text_.size()) {
      return Fail("text after the root element");
    }
    return root;
  }
  const std::string& Error() const { return error_; }

 private:
  std::nullopt_t Fail(std::string why) {
    error_ = why + " at offset " + std::to_string(pos_);
    return std::nullopt;
  }
  void SkipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
      ++pos_;
    }
  }
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  std::string Name() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) ||
            std::string_view("-_:.").find(text_[pos_]) != std::string_view::npos)) {
      ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }
  // Character data up to `stop`, entities replaced; a bare '<' or '&' fails.
  bool ReadChars(char stop, std::string& out) {
    while (pos_ < text_.size() && text_[pos_] != stop) {
      const char c = text_[pos_];
      if (c == '<') {
        Fail("'<' in character data");
        return false;
      }
      if (c != '&') {
        out += c;
        ++pos_;
        continue;
      }
      const std::size_t end = text_.find(';', pos_);
      if (end == std::string_view::npos) {
        Fail("unterminated entity");
        return false;
      }
      const std::string_view entity = text_.substr(pos_ + 1, end - pos_ - 1);
      static const std::map<std::string_view, char> kNamed = {
          {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
      const auto named = kNamed.find(entity);
      if (named != kNamed.end()) {
        out += named->second;
      } else if (entity.starts_with("#") && entity.size() > 1) {
        out += '?';  // numeric references are valid; the tests need no code points
      } else {
        Fail("unknown entity &" + std::string(entity) + ";");
        return false;
      }
      pos_ = end + 1;
    }
    return true;
  }
  bool ReadElement(Element& element) {
    if (!Peek('<')) {
      Fail("expected an element");
      return false;
    }
    ++pos_;
    element.name = Name();
    if (element.name.empty()) {
      Fail("element without a name");
      return false;
    }
    while (true) {
      SkipSpace();
      if (text_.substr(pos_).starts_with("/>")) {
        pos_ += 2;
        return true;
      }
      if (Peek('>')) {
        ++pos_;
        break;
      }
      const std::string key = Name();
      if (key.empty() || !Peek('=')) {
        Fail("malformed attribute");
        return false;
      }
      ++pos_;
      if (!Peek('"')) {
        Fail("unquoted attribute " + key);
        return false;
      }
      ++pos_;
      std::string value;
      if (!ReadChars('"', value) || !Peek('"')) {
        return false;
      }
      ++pos_;
      if (!element.attributes.emplace(key, value).second) {
        Fail("attribute " + key + " twice");
        return false;
      }
    }
    while (true) {
      if (!ReadChars('<', element.text)) {
        return false;
      }
      if (pos_ >= text_.size()) {
        Fail("unclosed <" + element.name + ">");
        return false;
      }
      if (text_.substr(pos_).starts_with("</")) {
        pos_ += 2;
        if (Name() != element.name || !Peek('>')) {
          Fail("mismatched end tag for <" + element.name + ">");
          return false;
        }
        ++pos_;
        return true;
      }
      element.children.emplace_back();
      if (!ReadElement(element.children.back())) {
        return false;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

const Element* FindById(const Element& element, std::string_view id) {
  if (element.Attribute("id") == id) {
    return &element;
  }
  for (const Element& child : element.children) {
    if (const Element* found = FindById(child, id)) {
      return found;
    }
  }
  return nullptr;
}

void CollectTexts(const Element& element, std::vector<std::string>& texts) {
  if (element.name == "text") {
    texts.push_back(element.text);
  }
  for (const Element& child : element.children) {
    CollectTexts(child, texts);
  }
}

// A path's d as its commands and numbers, or a transform's numbers: "M 1 2 L 3 4".
struct Command {
  char letter;
  std::vector<double> numbers;
};

std::vector<Command> ParsePath(std::string_view d) {
  std::vector<Command> commands;
  std::istringstream in{std::string(d)};
  std::string token;
  while (in >> token) {
    if (std::isalpha(static_cast<unsigned char>(token[0]))) {
      commands.push_back({token[0], {}});
      continue;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    EXPECT_TRUE(error == std::errc() && end == token.data() + token.size()) << token;
    if (commands.empty()) {
      ADD_FAILURE() << "a number before any command in " << d;
      return commands;
    }
    commands.back().numbers.push_back(value);
  }
  return commands;
}

// "matrix(a 0 0 d e f)": x = a h + e, y = d v + f.
std::vector<double> ParseMatrix(std::string_view transform) {
  EXPECT_TRUE(transform.starts_with("matrix(") && transform.ends_with(")")) << transform;
  const std::vector<Command> numbers =
      ParsePath("M " + std::string(transform.substr(7, transform.size() - 8)));
  return numbers.empty() ? std::vector<double>{} : numbers[0].numbers;
}

const char* const kFileNames[] = {"main.nc", "lib/O9000 \"<&>'.nc"};

std::vector<NcWord> Words(std::string_view block) {
  std::vector<NcWord> words;
  std::istringstream in{std::string(block)};
  std::string word;
  while (in >> word) {
    NcWord nc{word[0], 0, true, {}};
    std::from_chars(word.data() + 1, word.data() + word.size(), nc.value);
    words.push_back(nc);
  }
  return words;
}

// The toolpath of blocks, each on its line; the blocks after `fromLibrary` in file 1.
Toolpath PlotOf(const std::vector<const char*>& blocks, std::size_t fromLibrary = 99) {
  NcState state;
  EXPECT_EQ(state.Execute(Words("F1000")).alarm, "");  // a feed in force before the first cut
  Toolpath path;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const NcBlockResult result = state.Execute(Words(blocks[i]));
    EXPECT_EQ(result.alarm, "") << blocks[i];
    const ToolpathSource source{i >= fromLibrary ? 1U : 0U, static_cast<std::uint32_t>(i + 1)};
    for (const Move& move : state.Moves()) {
      path.Add(move, source);
    }
  }
  return path;
}

Element ReadPage(const Toolpath& path, const ToolpathSvgOptions& options = {}) {
  std::string svg;
  const std::vector<std::string> names(std::begin(kFileNames), std::end(kFileNames));
  AppendToolpathSvg(svg, path, names, options);
  XmlReader reader(svg);
  const std::optional<Element> root = reader.Document();
  EXPECT_TRUE(root.has_value()) << reader.Error();
  return root.value_or(Element{});
}

TEST(ToolpathSvg, OneElementPerMoveWithItsLineAndGeometry) {
  const Toolpath path = PlotOf(
      {
          "G00 X10. Y5.",               // 1: rapid
          "G01 X20. F100",              // 2: feed
          "G02 X30. Y15. R-10.",        // 3: long arc, clockwise
          "G03 X30. Y15. I-5.",         // 4: full circle
          "G18 G02 X20. R5.",           // 5: arc of another plane
          "G17 G99 G81 X40. Z-5. R2.",  // 6: positioning, R, hole, out
      },
      3);
  const Element page = ReadPage(path);
  EXPECT_EQ(page.name, "svg");
  const Element* group = FindById(page, "toolpath");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->children.size(), path.size());

  // the hole's moves along Z are seen end on from above: plunges
  const std::vector<std::string> classes = {"rapid", "feed",   "arc",    "arc",   "arc",
                                            "rapid", "plunge", "plunge", "plunge"};
  const std::vector<std::string> lines = {"main.nc:1",
                                          "main.nc:2",
                                          "main.nc:3",
                                          "lib/O9000 \"<&>'.nc:4",
                                          "lib/O9000 \"<&>'.nc:5",
                                          "lib/O9000 \"<&>'.nc:6",
                                          "lib/O9000 \"<&>'.nc:6",
                                          "lib/O9000 \"<&>'.nc:6",
                                          "lib/O9000 \"<&>'.nc:6"};
  for (std::size_t i = 0; i < path.size(); ++i) {
    const Element& element = group->children[i];
    EXPECT_EQ(element.Attribute("class"), classes[i]) << i;
    EXPECT_EQ(element.Attribute("data-line"), lines[i]) << i;
    EXPECT_EQ(element.name, classes[i] == "plunge" ? "circle" : "path") << i;
  }

  const auto d = [&](std::size_t i) { return ParsePath(group->children[i].Attribute("d")); };
  const std::vector<Command> line = d(1);
  ASSERT_EQ(line.size(), 2U);
  EXPECT_EQ(line[0].letter, 'M');
  EXPECT_EQ(line[0].numbers, (std::vector<double>{10, 5}));
  EXPECT_EQ(line[1].letter, 'L');
  EXPECT_EQ(line[1].numbers, (std::vector<double>{20, 5}));

  // A r r rotation large-arc sweep x y: the long way round, clockwise (y is up inside).
  const std::vector<Command> arc = d(2);
  ASSERT_EQ(arc.size(), 2U);
  EXPECT_EQ(arc[0].numbers, (std::vector<double>{20, 5}));
  EXPECT_EQ(arc[1].letter, 'A');
  EXPECT_EQ(arc[1].numbers, (std::vector<double>{10, 10, 0, 1, 0, 30, 15}));

  const std::vector<Command> circle = d(3);
  ASSERT_EQ(circle.size(), 3U);
  EXPECT_EQ(circle[1].numbers, (std::vector<double>{5, 5, 0, 0, 1, 20, 15}));
  EXPECT_EQ(circle[2].numbers, (std::vector<double>{5, 5, 0, 0, 1, 30, 15}));

  // The ZX semicircle seen from above lies on the X axis between its ends.
  const std::vector<Command> projected = d(4);
  ASSERT_GT(projected.size(), 3U);
  for (const Command& command : projected) {
    EXPECT_EQ(command.numbers[1], 15);
    EXPECT_GE(command.numbers[0], 20);
    EXPECT_LE(command.numbers[0], 30);
  }
  EXPECT_EQ(projected.back().numbers[0], 20);

  const Element& hole = group->children[7];
  EXPECT_EQ(hole.Attribute("cx"), "40");
  EXPECT_EQ(hole.Attribute("cy"), "15");
}

TEST(ToolpathSvg, PathIsFittedInsideThePageWithYUp) {
  const ToolpathSvgOptions options{800, 600, "mm", PlotProjection::Of(PlotView::kFront)};
  const Toolpath path = PlotOf({"G00 X-50. Z200.", "G01 X120. Z-30."});
  const Element page = ReadPage(path, options);
  EXPECT_EQ(page.Attribute("width"), "800");
  const Element* group = FindById(page, "toolpath");
  ASSERT_NE(group, nullptr);
  const std::vector<double> m = ParseMatrix(group->Attribute("transform"));
  ASSERT_EQ(m.size(), 6U);
  EXPECT_GT(m[0], 0);
  EXPECT_EQ(m[3], -m[0]);  // one scale, vertical flipped
  const ToolpathBounds bounds = path.Bounds(options.projection);
  const double left = m[0] * bounds.minH + m[4];
  const double right = m[0] * bounds.maxH + m[4];
  const double top = m[3] * bounds.maxV + m[5];
  const double bottom = m[3] * bounds.minV + m[5];
  for (const double margin : {left, top, options.width - right, options.height - bottom}) {
    EXPECT_GE(margin, 20);
  }
  // Strokes of a pixel or two on the page, whatever the scale.
  const std::string& style = page.children.at(0).text;
  const std::string widthRule = "#toolpath>*{stroke-width:";
  const std::size_t width = style.find(widthRule);
  ASSERT_NE(width, std::string::npos) << style;
  const double strokePixels = std::stod(style.substr(width + widthRule.size())) * m[0];
  EXPECT_GT(strokePixels, 0.5);
  EXPECT_LT(strokePixels, 3);

  // The larger extent fills the plot: the path is not left small in a corner.
  EXPECT_GT(std::max((right - left) / options.width, (bottom - top) / options.height), 0.7);

  std::vector<std::string> texts;
  CollectTexts(page, texts);
  for (const char* expected : {"Z", "X", "G18: Z right, X up", "rapid G00", "hole"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
  }
  const bool scaleInMm = std::any_of(texts.begin(), texts.end(),
                                     [](const std::string& t) { return t.ends_with(" mm"); });
  EXPECT_TRUE(scaleInMm);
}

// A few percent of room around the path: its extreme points stay off the plot's edges.
TEST(ToolpathSvg, PathKeepsAMarginInsideThePlot) {
  const Toolpath path = PlotOf({"G01 X100. Y50. F100"});
  const Element page = ReadPage(path);
  const std::vector<double> m = ParseMatrix(FindById(page, "toolpath")->Attribute("transform"));
  ASSERT_EQ(m.size(), 6U);
  const Element* frame = nullptr;
  for (const Element& child : page.children) {
    if (child.Attribute("class") == "frame") {
      frame = &child;
    }
  }
  ASSERT_NE(frame, nullptr);
  const double left = std::stod(frame->Attribute("x"));
  const double width = std::stod(frame->Attribute("width"));
  const double pathLeft = m[4];
  const double pathRight = m[0] * 100 + m[4];
  EXPECT_GT(pathLeft - left, 0.02 * width);
  EXPECT_GT(left + width - pathRight, 0.02 * width);
  EXPECT_LT(pathLeft - left, 0.1 * width);
}

// In the top view a Z-only move is a plunge marked where it is; in the iso view it is a
// line going up the page. A helix is a circle from above and climbs in the iso view,
// where a flat circle is an ellipse as wide as the circle and a root of 3 as high.
TEST(ToolpathSvg, PlungesAndHelicesInTheViews) {
  const Toolpath path =
      PlotOf({"G00 X10.", "G01 Z-5. F100", "G03 X10. Y0 Z-10. I-10.", "G02 X10. Y0 I-10."});
  const Element top = ReadPage(path);
  const Element* topGroup = FindById(top, "toolpath");
  ASSERT_NE(topGroup, nullptr);
  ASSERT_EQ(topGroup->children.size(), 4U);
  const Element& plunge = topGroup->children[1];
  EXPECT_EQ(plunge.name, "circle");
  EXPECT_EQ(plunge.Attribute("class"), "plunge");
  EXPECT_EQ(plunge.Attribute("cx"), "10");
  EXPECT_EQ(plunge.Attribute("cy"), "0");
  const std::vector<Command> circle = ParsePath(topGroup->children[2].Attribute("d"));
  ASSERT_EQ(circle.size(), 3U);
  EXPECT_EQ(circle[1].letter, 'A');

  ToolpathSvgOptions options;
  options.projection = PlotProjection::Of(PlotView::kIso);
  const Element iso = ReadPage(path, options);
  const Element* isoGroup = FindById(iso, "toolpath");
  ASSERT_NE(isoGroup, nullptr);
  const std::vector<Command> down = ParsePath(isoGroup->children[1].Attribute("d"));
  EXPECT_EQ(isoGroup->children[1].Attribute("class"), "feed");
  ASSERT_EQ(down.size(), 2U);
  EXPECT_NEAR(down[1].numbers[1] - down[0].numbers[1], -5 * 2 / std::sqrt(6.0), 1e-9);
  const std::vector<Command> helix = ParsePath(isoGroup->children[2].Attribute("d"));
  EXPECT_GT(helix.size(), 10U);
  for (const Command& command : helix) {
    EXPECT_EQ(command.letter == 'M' || command.letter == 'L', true);
  }
  const std::vector<Command> ellipse = ParsePath(isoGroup->children[3].Attribute("d"));
  ASSERT_EQ(ellipse.size(), 3U);
  EXPECT_EQ(ellipse[1].letter, 'A');
  ASSERT_EQ(ellipse[1].numbers.size(), 7U);
  EXPECT_EQ(ellipse[1].numbers[0], 10);
  EXPECT_NEAR(ellipse[1].numbers[1], 10 / std::sqrt(3.0), 1e-12);
  EXPECT_EQ(ellipse[1].numbers[2], 0);
  EXPECT_EQ(ellipse[1].numbers[4], 0);  // clockwise seen from above stays clockwise
  EXPECT_EQ(ellipse[2].numbers[5], ellipse[0].numbers[0]);  // back to the start
  std::vector<std::string> texts;
  CollectTexts(iso, texts);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "isometric, Z up"), texts.end());
}

// The programmed path beside the tool centre's is its own thin class; feeds and arcs have
// colours of their own.
TEST(ToolpathSvg, ProgrammedPathIsThinAndArcsHaveTheirColour) {
  Toolpath path("XYZ");
  Move centre;
  centre.kind = MoveKind::kLinear;
  centre.start = {0, -5, 0};
  centre.end = {50, -5, 0};
  path.Add(centre, {0, 2});
  Move programmed = centre;
  programmed.start = {0, 0, 0};
  programmed.end = {50, 0, 0};
  path.AddProgrammed(programmed, {0, 2});
  const Element page = ReadPage(path);
  const Element* group = FindById(page, "toolpath");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->children.size(), 2U);
  EXPECT_EQ(group->children[0].Attribute("class"), "feed");
  EXPECT_EQ(group->children[1].Attribute("class"), "programmed");
  EXPECT_EQ(ParsePath(group->children[1].Attribute("d"))[1].numbers, (std::vector<double>{50, 0}));
  const std::string& style = page.children.at(0).text;
  const auto width = [&](const std::string& rule) {
    const std::size_t at = style.find(rule);
    EXPECT_NE(at, std::string::npos) << rule;
    return at == std::string::npos ? 0.0 : std::stod(style.substr(at + rule.size()));
  };
  EXPECT_LT(width("#toolpath>.programmed{stroke-width:"), width("#toolpath>*{stroke-width:"));
  const auto colour = [&](const std::string& cssClass) {
    const std::size_t at = style.find("." + cssClass + "{stroke:");
    return at == std::string::npos ? "" : style.substr(at, style.find('}', at) - at);
  };
  EXPECT_NE(colour("feed"), "");
  EXPECT_NE(colour("arc"), "");
  EXPECT_NE(colour("feed").substr(6), colour("arc").substr(5));
}

TEST(ToolpathSvg, EmptyToolpathIsStillAPage) {
  const Element page = ReadPage(Toolpath());
  EXPECT_EQ(page.name, "svg");
  EXPECT_EQ(page.Attribute("xmlns"), "http://www.w3.org/2000/svg");
  const Element* group = FindById(page, "toolpath");
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->children.empty());
  EXPECT_EQ(ParseMatrix(group->Attribute("transform")).size(), 6U);
  ASSERT_FALSE(page.children.empty());
  EXPECT_EQ(page.children[0].name, "style");
  EXPECT_NE(page.children[0].text.find("#toolpath>*{stroke-width:"), std::string::npos);
}

TEST(ToolpathSvg, WrittenInPiecesStopsAtTheFirstRefused) {
  std::vector<const char*> blocks;
  for (int i = 0; i < 20000; ++i) {
    blocks.push_back(i % 2 == 0 ? "G01 X10. Y10." : "G00 X0 Y0");
  }
  const Toolpath path = PlotOf(blocks);
  const std::vector<std::string> names = {"main.nc"};
  std::string whole;
  AppendToolpathSvg(whole, path, names);
  std::string joined;
  int pieces = 0;
  EXPECT_TRUE(WriteToolpathSvg(path, names, {}, [&](std::string_view piece) {
    joined += piece;
    ++pieces;
    return true;
  }));
  EXPECT_EQ(joined, whole);
  EXPECT_GT(pieces, 1);

  int offered = 0;
  EXPECT_FALSE(WriteToolpathSvg(path, names, {}, [&](std::string_view) {
    ++offered;
    return false;
  }));
  EXPECT_EQ(offered, 1);
}

TEST(ToolpathSvg, ReaderRefusesWhatIsNotWellFormed) {
  for (const char* bad : {"<svg><g></svg>", "<svg a=b/>", "<svg>&nbsp;</svg>", "<svg/><svg/>",
                          "<svg a=\"1\" a=\"2\"/>"}) {
    XmlReader reader(bad);
    EXPECT_FALSE(reader.Document().has_value()) << bad;
  }
}

}  // namespace
}  // namespace quelvar::program
