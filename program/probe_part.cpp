#include "program/probe_part.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "program/concat.h"
#include "program/nc_word_format.h"

namespace quelvar::program {
namespace {

// ---- Reading a feature ----

struct ShapeRow {
  std::string_view name;
  PartShape shape;
  std::string_view rule;  // what the shape takes, for the message that refuses it
};

constexpr ShapeRow kShapes[] = {
    {"bore", PartShape::kBore,
     "X, Y, D (its diameter) and may take Z low:high, as in 'bore X0 Y0 D52'"},
    {"boss", PartShape::kBoss,
     "X, Y, D (its diameter) and may take Z low:high, as in 'boss X0 Y0 D30 Z-10:0'"},
    {"box", PartShape::kBox,
     "a range low:high for any of X, Y, Z, as in 'box X-50:50 Y-30:30 Z-20:0'"},
    {"plane", PartShape::kPlane, "one of X, Y, Z and where it lies, as in 'plane Z0'"},
};

constexpr std::string_view kWordLetters = "XYZD";  // numbers by this index

// The words after the shape's name, sorted into numbers and ranges.
struct PartWords {
  std::array<std::optional<double>, kWordLetters.size()> numbers{};
  std::array<std::optional<PartRange>, 3> ranges{};
  bool Given(std::size_t index) const {
    return numbers[index].has_value() || (index < ranges.size() && ranges[index].has_value());
  }
};

std::vector<std::string_view> SplitAtSpaces(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t pos = text.find_first_not_of(' ');
  while (pos != std::string_view::npos) {
    const std::size_t end = text.find(' ', pos);
    parts.push_back(text.substr(pos, end - pos));
    pos = text.find_first_not_of(' ', end);
  }
  return parts;
}

std::optional<std::string> ReadRange(std::string_view word, std::optional<PartRange>& range) {
  const std::size_t colon = word.find(':');
  const std::optional<double> low = ReadDecimal(word.substr(1, colon - 1));
  const std::optional<double> high = ReadDecimal(word.substr(colon + 1));
  if (!low || !high) {
    return Concat(word, " needs two numbers, as in ", word.front(), "-10:0");
  }
  if (*low >= *high) {
    return Concat(word, " needs the lower end first, as in ", word.front(), "-10:0");
  }
  range = PartRange{*low, *high};
  return std::nullopt;
}

std::optional<std::string> ReadPartWord(std::string_view word, PartWords& words) {
  const auto letter = static_cast<char>(std::toupper(static_cast<unsigned char>(word.front())));
  const std::size_t index = kWordLetters.find(letter);
  if (index == std::string_view::npos) {
    return Concat(word, " is no word of a part: its words are X, Y, Z and D");
  }
  if (words.Given(index)) {
    return Concat(letter, " is given twice");
  }
  if (word.find(':') != std::string_view::npos && index < words.ranges.size()) {
    return ReadRange(word, words.ranges[index]);
  }
  words.numbers[index] = ReadDecimal(word.substr(1));
  if (!words.numbers[index]) {
    return Concat(word, " needs a number after ", letter);
  }
  return std::nullopt;
}

// Whether the words are those `shape` takes, and nothing else.
bool FitsShape(PartShape shape, const PartWords& words) {
  const auto numbers = std::count_if(words.numbers.begin(), words.numbers.end(),
                                     [](const auto& n) { return n.has_value(); });
  const auto ranges = std::count_if(words.ranges.begin(), words.ranges.end(),
                                    [](const auto& r) { return r.has_value(); });
  switch (shape) {
    case PartShape::kBore:
    case PartShape::kBoss:
      return numbers == 3 && words.numbers[0] && words.numbers[1] && words.numbers[3] &&
             ranges == (words.ranges[2] ? 1 : 0);
    case PartShape::kBox:
      return numbers == 0 && ranges > 0;
    case PartShape::kPlane:
      return numbers == 1 && ranges == 0 && !words.numbers[3];
  }
  return false;
}

void FillFeature(PartShape shape, const PartWords& words, PartFeature& feature) {
  feature = PartFeature{};
  feature.shape = shape;
  feature.ranges = words.ranges;
  if (shape == PartShape::kPlane) {
    const auto given = std::find_if(words.numbers.begin(), words.numbers.end(),
                                    [](const auto& n) { return n.has_value(); });
    feature.planeAxis = static_cast<int>(given - words.numbers.begin());
    feature.planeAt = **given;
  } else if (shape != PartShape::kBox) {
    feature.centreX = *words.numbers[0];
    feature.centreY = *words.numbers[1];
    feature.radius = *words.numbers[3] / 2;
  }
}

// ---- Where the probe meets a feature ----

// A polynomial in the fraction t of the move, c[k] t^k: at most a torus's fourth degree.
struct Polynomial {
  std::array<double, 5> c{};
};

Polynomial operator+(Polynomial a, const Polynomial& b) {
  for (std::size_t k = 0; k < a.c.size(); ++k) {
    a.c[k] += b.c[k];
  }
  return a;
}

Polynomial operator-(Polynomial a, const Polynomial& b) {
  for (std::size_t k = 0; k < a.c.size(); ++k) {
    a.c[k] -= b.c[k];
  }
  return a;
}

// The product, whose degree the callers keep within four.
Polynomial operator*(const Polynomial& a, const Polynomial& b) {
  Polynomial product;
  for (std::size_t i = 0; i < a.c.size(); ++i) {
    for (std::size_t j = 0; i + j < product.c.size(); ++j) {
      product.c[i + j] += a.c[i] * b.c[j];
    }
  }
  return product;
}

Polynomial Constant(double value) {
  return {{value, 0, 0, 0, 0}};
}

double At(const Polynomial& p, double t) {
  double value = 0;
  for (auto k = p.c.size(); k-- > 0;) {
    value = value * t + p.c[k];
  }
  return value;
}

int Degree(const Polynomial& p) {
  int degree = static_cast<int>(p.c.size()) - 1;
  while (degree >= 0 && p.c[static_cast<std::size_t>(degree)] == 0) {
    --degree;
  }
  return degree;
}

Polynomial Derivative(const Polynomial& p) {
  Polynomial derivative;
  for (std::size_t k = 1; k < p.c.size(); ++k) {
    derivative.c[k - 1] = static_cast<double>(k) * p.c[k];
  }
  return derivative;
}

// The point between a and b where p passes zero (p(a) and p(b) on either side), on the
// side where p is at most 0, so the feature's own condition holds there exactly.
double Bisect(const Polynomial& p, double a, double b) {
  bool aInside = At(p, a) <= 0;
  while (true) {
    const double middle = a + (b - a) / 2;
    if (middle <= a || middle >= b) {
      break;
    }
    if ((At(p, middle) <= 0) == aInside) {
      a = middle;
    } else {
      b = middle;
    }
  }
  return aInside ? a : b;
}

// Where p is zero in [0, 1], and where it turns there (a grazing touch is zero without a
// change of sign): between turning points p is monotone, so each change of sign is one root.
void AddRoots(const Polynomial& p, std::vector<double>& out) {
  const int degree = Degree(p);
  if (degree < 1) {
    return;
  }
  if (degree == 1) {
    const double root = -p.c[0] / p.c[1];
    if (root >= 0 && root <= 1) {
      out.push_back(root);
    }
    return;
  }
  std::vector<double> turns;
  AddRoots(Derivative(p), turns);
  std::sort(turns.begin(), turns.end());
  double from = 0;
  turns.push_back(1);
  for (const double to : turns) {
    if ((At(p, from) <= 0) != (At(p, to) <= 0)) {
      out.push_back(Bisect(p, from, to));
    }
    from = to;
  }
  out.insert(out.end(), turns.begin(), turns.end());
}

// A region the ball's centre touches in: every polynomial at most 0.
using Region = std::vector<Polynomial>;

// How far above 0 a polynomial may be and still count as met: rounding of its terms.
double Slack(const Polynomial& p) {
  double sum = 1;
  for (const double c : p.c) {
    sum += std::abs(c);
  }
  return sum * 1e-12;
}

bool Holds(const Region& region, double t) {
  return std::all_of(region.begin(), region.end(),
                     [t](const Polynomial& p) { return At(p, t) <= Slack(p); });
}

// Where the move first enters the region: at 0, or where one of its conditions begins to hold.
std::optional<double> FirstEntry(const Region& region) {
  std::vector<double> candidates{0};
  for (const Polynomial& p : region) {
    AddRoots(p, candidates);
  }
  std::sort(candidates.begin(), candidates.end());
  const auto first = std::find_if(candidates.begin(), candidates.end(),
                                  [&region](double t) { return Holds(region, t); });
  return first != candidates.end() ? std::optional<double>(*first) : std::nullopt;
}

// The probe's centre along the move: start + t * (end - start).
struct ProbeLine {
  XyzValues start;
  XyzValues along;

  Polynomial Axis(std::size_t axis) const { return {{start[axis], along[axis], 0, 0, 0}}; }
  Polynomial AtLeast(std::size_t axis, double value) const { return Constant(value) - Axis(axis); }
  Polynomial AtMost(std::size_t axis, double value) const { return Axis(axis) - Constant(value); }
  // The squared distance from the line through (a, b) parallel to the third axis.
  Polynomial SquaredDistance(std::size_t axisA, double a, std::size_t axisB, double b) const {
    const Polynomial da = Axis(axisA) - Constant(a);
    const Polynomial db = Axis(axisB) - Constant(b);
    return da * da + db * db;
  }
  void AddRange(Region& region, std::size_t axis, const PartRange& range, double grow) const {
    region.push_back(AtLeast(axis, range.low - grow));
    region.push_back(AtMost(axis, range.high + grow));
  }
};

constexpr std::size_t kX = 0;
constexpr std::size_t kY = 1;
constexpr std::size_t kZ = 2;

// Within the ball's radius of the circle round Z at `level`: the tube about a rim.
Region NearRim(const ProbeLine& line, const PartFeature& feature, double level, double ball) {
  const Polynomial radial = line.SquaredDistance(kX, feature.centreX, kY, feature.centreY);
  const Polynomial dz = line.Axis(kZ) - Constant(level);
  const double r2 = feature.radius * feature.radius;
  const Polynomial sum = radial + dz * dz + Constant(r2 - ball * ball);
  return {sum * sum - Constant(4 * r2) * radial};
}

// A bore's or boss's material grown by the ball: the wall moved by its radius, the top
// and bottom faces moved by it, and the tube about each rim between them.
void AddRoundRegions(const ProbeLine& line, const PartFeature& feature, double ball,
                     std::vector<Region>& regions) {
  const bool bore = feature.shape == PartShape::kBore;
  const Polynomial radial = line.SquaredDistance(kX, feature.centreX, kY, feature.centreY);
  const auto outside = [&](double radius) {
    const Polynomial r2 = Constant(radius * radius);
    return bore ? r2 - radial : radial - r2;
  };
  Region wall{outside(bore ? std::max(feature.radius - ball, 0.0) : feature.radius + ball)};
  const std::optional<PartRange>& z = feature.ranges[kZ];
  if (z) {
    line.AddRange(wall, kZ, *z, 0);
    Region faces{outside(feature.radius)};
    line.AddRange(faces, kZ, *z, ball);
    regions.push_back(faces);
    if (ball > 0) {
      regions.push_back(NearRim(line, feature, z->low, ball));
      regions.push_back(NearRim(line, feature, z->high, ball));
    }
  }
  regions.push_back(wall);
}

// A box grown by the ball: across each face, a tube about each edge, a ball at each corner.
void AddBoxRegions(const ProbeLine& line, const PartFeature& feature, double ball,
                   std::vector<Region>& regions) {
  const auto& ranges = feature.ranges;
  for (std::size_t grown = 0; grown < 3; ++grown) {
    Region faces;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      if (ranges[axis]) {
        line.AddRange(faces, axis, *ranges[axis], axis == grown ? ball : 0);
      }
    }
    regions.push_back(faces);
  }
  if (ball <= 0) {
    return;
  }
  for (std::size_t a = 0; a < 3; ++a) {
    const std::size_t b = (a + 1) % 3;
    const std::size_t along = (a + 2) % 3;
    if (!ranges[a] || !ranges[b]) {
      continue;
    }
    for (const double at : {ranges[a]->low, ranges[a]->high}) {
      for (const double bt : {ranges[b]->low, ranges[b]->high}) {
        Region edge{line.SquaredDistance(a, at, b, bt) - Constant(ball * ball)};
        if (ranges[along]) {
          line.AddRange(edge, along, *ranges[along], 0);
          const Polynomial dc = line.Axis(along) - Constant(ranges[along]->low);
          const Polynomial dd = line.Axis(along) - Constant(ranges[along]->high);
          regions.push_back({edge[0] + dc * dc});
          regions.push_back({edge[0] + dd * dd});
        }
        regions.push_back(edge);
      }
    }
  }
}

std::vector<Region> GrownRegions(const ProbeLine& line, const PartFeature& feature, double ball) {
  std::vector<Region> regions;
  switch (feature.shape) {
    case PartShape::kBore:
    case PartShape::kBoss:
      AddRoundRegions(line, feature, ball, regions);
      break;
    case PartShape::kBox:
      AddBoxRegions(line, feature, ball, regions);
      break;
    case PartShape::kPlane: {
      const auto axis = static_cast<std::size_t>(feature.planeAxis);
      regions.push_back(
          {line.AtLeast(axis, feature.planeAt - ball), line.AtMost(axis, feature.planeAt + ball)});
      break;
    }
  }
  return regions;
}

}  // namespace

std::optional<std::string> ReadPartFeature(std::string_view text, PartFeature& feature) {
  const std::vector<std::string_view> parts = SplitAtSpaces(text);
  const auto* row = parts.empty()
                        ? std::end(kShapes)
                        : std::find_if(std::begin(kShapes), std::end(kShapes),
                                       [&](const ShapeRow& r) { return r.name == parts[0]; });
  if (row == std::end(kShapes)) {
    return "a part is a bore, boss, box or plane and its words, as in 'bore X0 Y0 D52'";
  }
  PartWords words;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (auto problem = ReadPartWord(parts[i], words)) {
      return problem;
    }
  }
  if (!FitsShape(row->shape, words)) {
    return Concat("a ", row->name, " takes ", row->rule);
  }
  if ((row->shape == PartShape::kBore || row->shape == PartShape::kBoss) &&
      *words.numbers[3] <= 0) {
    return Concat("D of a ", row->name, " is its diameter, above 0");
  }
  FillFeature(row->shape, words, feature);
  return std::nullopt;
}

std::optional<double> FirstTouch(std::span<const PartFeature> part, const XyzValues& start,
                                 const XyzValues& end, double ballRadius) {
  const ProbeLine line{start, {end[0] - start[0], end[1] - start[1], end[2] - start[2]}};
  std::optional<double> first;
  for (const PartFeature& feature : part) {
    for (const Region& region : GrownRegions(line, feature, ballRadius)) {
      const std::optional<double> entry = FirstEntry(region);
      if (entry && (!first || *entry < *first)) {
        first = entry;
      }
    }
  }
  return first;
}

}  // namespace quelvar::program
