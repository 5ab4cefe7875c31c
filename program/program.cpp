#include "program/program.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "program/block_parser.h"
#include "program/concat.h"
#include "program/limits.h"

namespace quelvar::program {

namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 16;
constexpr std::size_t kMiB = std::size_t{1} << 20;
static_assert(ProgramSet::kMaxTotalBytes % kMiB == 0 && ProgramSet::kMaxParsedBytes % kMiB == 0,
              "the messages give the bounds in whole MiB");

std::string TooLarge() {
  return Concat("larger than the ", ProgramSet::kMaxTotalBytes / kMiB,
                " MiB that one run reads at most");
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads the whole file, `limit` bytes at most; an error text when it cannot.
std::string ReadWholeFile(const std::filesystem::path& path, std::size_t limit, std::string& text) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    return std::strerror(errno);
  }
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (text.size() + got > limit) {
      return TooLarge();
    }
    text.append(chunk, 0, got);
    if (got < chunk.size()) {
      return std::ferror(file.get()) != 0 ? std::strerror(errno) : "";
    }
  }
}

}  // namespace

// Reads the lines of one file into blocks and programs.
class FileReader {
 public:
  FileReader(ProgramSet& set, std::uint32_t file, std::int32_t assumedNumber)
      : set_(set), file_(file), assumedNumber_(assumedNumber), parser_(set.pool_, set.words_) {}

  std::optional<LoadError> Read();

 private:
  std::optional<LoadError> AddLine(std::string_view line, std::uint32_t lineNumber,
                                   std::uint32_t offset);
  std::optional<LoadError> StartProgram(std::int32_t number, std::uint32_t lineNumber);
  std::optional<LoadError> CloseProgram();
  std::optional<LoadError> MatchLoops(Program& program);
  LoadError Error(std::uint32_t line, std::string text) const {
    return LoadError{false, set_.files_[file_].name, line, std::move(text)};
  }

  ProgramSet& set_;
  std::uint32_t file_;
  std::int32_t assumedNumber_;
  BlockParser parser_;
  bool programOpen_ = false;
  bool numbered_ = false;
};

std::optional<LoadError> FileReader::Read() {
  const std::string_view text = set_.files_[file_].text;
  // One block a line at most: room for them all at once, not by repeated growth.
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  set_.blocks_.reserve(set_.blocks_.size() +
                       std::min(lines, ProgramSet::kMaxParsedBytes / sizeof(Block)));
  std::uint32_t lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') {
      ++end;
    }
    if (auto error = AddLine(text.substr(start, end - start), ++lineNumber,
                             static_cast<std::uint32_t>(start))) {
      return error;
    }
    // CR LF is one line end; a lone CR or LF is one too.
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return CloseProgram();
}

std::optional<LoadError> FileReader::AddLine(std::string_view line, std::uint32_t lineNumber,
                                             std::uint32_t offset) {
  if (set_.ParsedBytes() > ProgramSet::kMaxParsedBytes) {
    return LoadError{true, set_.files_[file_].name, lineNumber,
                     Concat("cannot read: its blocks would take more than ",
                            ProgramSet::kMaxParsedBytes / kMiB, " MiB")};
  }
  ParsedLine parsed = parser_.Parse(line);
  if (parsed.structural) {
    return Error(lineNumber, parsed.error);
  }
  // A blank line or a comment is no block: nothing runs there and nothing can jump there.
  if (parsed.kind == LineKind::kSkip ||
      (parsed.kind == LineKind::kBlock && parsed.block.kind == BlockKind::kEmpty &&
       !parsed.block.blockDelete)) {
    return std::nullopt;
  }
  if (parsed.kind == LineKind::kProgramStart) {
    return StartProgram(parsed.programNumber, lineNumber);
  }
  if (!programOpen_) {
    if (auto error = StartProgram(assumedNumber_, lineNumber)) {
      return error;
    }
    numbered_ = assumedNumber_ != kNone;
  }
  Block& block = parsed.block;
  block.file = file_;
  block.line = lineNumber;
  block.source = TextRef{offset, static_cast<std::uint32_t>(line.size())};
  block.program = set_.ProgramCount() - 1;
  if (block.kind == BlockKind::kBad) {
    block.message = TextRef{static_cast<std::uint32_t>(set_.pool_.size()),
                            static_cast<std::uint32_t>(parsed.error.size())};
    set_.pool_ += parsed.error;
  }
  set_.blocks_.push_back(block);
  return std::nullopt;
}

std::optional<LoadError> FileReader::StartProgram(std::int32_t number, std::uint32_t lineNumber) {
  if (auto error = CloseProgram()) {
    return error;
  }
  if (number != kNone && set_.FindProgram(number) != kNone) {
    return Error(lineNumber, Concat("program ", ProgramName(number), " is defined twice"));
  }
  Program program;
  program.number = number;
  program.first = set_.BlockCount();
  set_.programs_.push_back(program);
  programOpen_ = true;
  numbered_ = true;
  if (number != kNone) {
    auto& numbers = set_.numbers_;
    const std::pair<std::int32_t, std::int32_t> entry{number, set_.ProgramCount() - 1};
    numbers.insert(std::lower_bound(numbers.begin(), numbers.end(), entry), entry);
  }
  return std::nullopt;
}

std::optional<LoadError> FileReader::CloseProgram() {
  if (!programOpen_) {
    return std::nullopt;
  }
  programOpen_ = false;
  Program& program = set_.programs_.back();
  program.end = set_.BlockCount();
  const auto first = set_.blocks_.begin() + program.first;
  // Blank lines and comments before a file's first O make no program.
  if (!numbered_ && std::all_of(first, set_.blocks_.end(), [](const Block& block) {
        return block.kind == BlockKind::kEmpty;
      })) {
    set_.blocks_.erase(first, set_.blocks_.end());
    set_.programs_.pop_back();
    return std::nullopt;
  }
  if (auto error = MatchLoops(program)) {
    return error;
  }
  for (std::int32_t i = program.first; i < program.end; ++i) {
    if (const std::int32_t label = set_.BlockAt(i).label; label != kNone) {
      program.labels.emplace_back(label, i);
    }
  }
  // Labels usually ascend through a program already.
  if (!std::is_sorted(program.labels.begin(), program.labels.end())) {
    std::sort(program.labels.begin(), program.labels.end());
  }
  if (set_.mainProgram_ == kNone && file_ == 0) {
    set_.mainProgram_ = set_.ProgramCount() - 1;
  }
  return std::nullopt;
}

// Pairs every DOm with its ENDm. Ranges nest without overlapping; nested ranges take
// different numbers, so they nest three deep at most.
std::optional<LoadError> FileReader::MatchLoops(Program& program) {
  std::vector<std::int32_t> open;
  for (std::int32_t i = program.first; i < program.end; ++i) {
    Block& block = set_.blocks_[static_cast<std::size_t>(i)];
    block.loop = open.empty() ? kNone : open.back();
    const int m = block.loopNumber;
    if (block.kind == BlockKind::kWhile || block.kind == BlockKind::kDo) {
      if (std::any_of(open.begin(), open.end(), [&](std::int32_t j) {
            return set_.BlockAt(j).loopNumber == block.loopNumber;
          })) {
        return Error(block.line, Concat("DO", m, " inside another DO", m,
                                        " range: nested loops take DO1, DO2 and DO3, three deep"));
      }
      open.push_back(i);
    } else if (block.kind == BlockKind::kEnd) {
      if (open.empty() || set_.BlockAt(open.back()).loopNumber != block.loopNumber) {
        return Error(block.line,
                     open.empty()
                         ? Concat("END", m, " without DO", m)
                         : Concat("END", m, " closes a range that overlaps the range of DO",
                                  int{set_.BlockAt(open.back()).loopNumber}));
      }
      block.partner = open.back();
      set_.blocks_[static_cast<std::size_t>(open.back())].partner = i;
      open.pop_back();
    }
  }
  if (!open.empty()) {
    const Block& block = set_.BlockAt(open.back());
    const int m = block.loopNumber;
    return Error(block.line, Concat("DO", m, " without END", m));
  }
  return std::nullopt;
}

std::optional<LoadError> ProgramSet::AddFile(const std::filesystem::path& path,
                                             std::int32_t assumedNumber) {
  std::string text;
  const std::string error = ReadWholeFile(path, kMaxTotalBytes - totalBytes_, text);
  if (!error.empty()) {
    return LoadError{true, path.string(), 0, Concat("cannot read: ", error)};
  }
  return AddText(path.string(), std::move(text), assumedNumber);
}

std::optional<LoadError> ProgramSet::AddText(std::string name, std::string text,
                                             std::int32_t assumedNumber) {
  if (text.size() > kMaxTotalBytes - totalBytes_) {
    return LoadError{true, name, 0, Concat("cannot read: ", TooLarge())};
  }
  totalBytes_ += text.size();
  files_.push_back(File{std::move(name), std::move(text)});
  FileReader reader(*this, static_cast<std::uint32_t>(files_.size() - 1), assumedNumber);
  return reader.Read();
}

std::optional<LoadError> ProgramSet::AddFromLibrary(
    std::span<const std::filesystem::path> folders) {
  for (;;) {
    std::vector<std::int32_t> missing;
    for (; libraryScanned_ < BlockCount(); ++libraryScanned_) {
      const Block& block = BlockAt(libraryScanned_);
      if ((block.kind == BlockKind::kCall || block.kind == BlockKind::kMacroCall) &&
          FindProgram(block.number) == kNone && libraryTried_.insert(block.number).second) {
        missing.push_back(block.number);
      }
    }
    if (missing.empty()) {
      return std::nullopt;
    }
    for (const std::int32_t number : missing) {
      const std::string name = ProgramName(number);
      for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path candidates[] = {folder / name, folder / (name + ".nc"),
                                                    folder / (name + ".txt"),
                                                    folder / (name.substr(1) + ".nc")};
        const auto found = std::find_if(std::begin(candidates), std::end(candidates),
                                        [](const std::filesystem::path& path) {
                                          std::error_code ignored;
                                          return std::filesystem::is_regular_file(path, ignored);
                                        });
        if (found != std::end(candidates) && FindProgram(number) == kNone) {
          if (auto error = AddFile(*found, number)) {
            return error;
          }
        }
      }
    }
  }
}

std::string ProgramName(std::int32_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "O%0*d", static_cast<int>(kMaxProgramDigits),
                static_cast<int>(number));
  return name;
}

std::string_view ProgramSet::Source(const Block& block) const {
  return std::string_view(files_[block.file].text).substr(block.source.offset, block.source.size);
}

std::int32_t ProgramSet::FindProgram(std::int32_t number) const {
  const auto found = std::lower_bound(numbers_.begin(), numbers_.end(),
                                      std::pair<std::int32_t, std::int32_t>{number, kNone});
  return found != numbers_.end() && found->first == number ? found->second : kNone;
}

std::int32_t ProgramSet::FindLabel(std::int32_t program, std::int32_t label,
                                   std::int32_t from) const {
  const auto& labels = ProgramAt(program).labels;
  const auto [begin, end] = std::equal_range(
      labels.begin(), labels.end(), std::pair<std::int32_t, std::int32_t>{label, 0},
      [](const auto& a, const auto& b) { return a.first < b.first; });
  if (begin == end) {
    return kNone;
  }
  const auto after = std::lower_bound(
      begin, end, from, [](const auto& entry, std::int32_t block) { return entry.second < block; });
  return after != end ? after->second : begin->second;
}

}  // namespace quelvar::program
