#include "program/program.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "engine/numbers.h"
#include "program/block_parser.h"
#include "program/concat.h"
#include "program/limits.h"
#include "program/nc_word_format.h"
#include "system/regular_file.h"

namespace quelvar::program {

namespace {

static_assert(kMaxTotalBytes % kMiB == 0 && kMaxParsedBytes % kMiB == 0,
              "the messages give the bounds in whole MiB");

std::string TooLarge() {
  return Concat("larger than the ", kMaxTotalBytes / kMiB, " MiB that one run reads at most");
}

// Reads the whole file, `limit` bytes at most; an error text when it cannot. A FIFO, a
// device or a folder is refused without blocking on it.
std::string ReadWholeFile(const std::filesystem::path& path, std::size_t limit, std::string& text) {
  system::FileRead file = system::ReadRegularFile(path, limit);
  if (file.status == system::FileRead::Status::kTooLarge) {
    return TooLarge();
  }
  text = std::move(file.bytes);
  return file.error;
}

}  // namespace

// Reads the lines of one file into blocks and programs.
class FileReader {
 public:
  FileReader(ProgramSet& set, std::uint32_t file, std::int32_t assumedNumber)
      : set_(set),
        file_(file),
        assumedNumber_(assumedNumber),
        parser_(set.pool_, set.words_, set.settings_.codeCalls) {}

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
  bool seenText_ = false;  // an O or a block was read: a "%" now ends the file
  bool ended_ = false;
};

std::optional<LoadError> FileReader::Read() {
  const std::string_view text = set_.files_[file_].text;
  // One block a line at most: room for them all at once, not by repeated growth.
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  set_.blocks_.reserve(set_.blocks_.size() + std::min(lines, kMaxParsedBytes / sizeof(Block)));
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
    if (ended_) {
      auto& file = set_.files_[file_];
      file.endLine = lineNumber;
      file.afterEnd = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
      break;
    }
    // CR LF is one line end; a lone CR or LF is one too.
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return CloseProgram();
}

std::optional<LoadError> FileReader::AddLine(std::string_view line, std::uint32_t lineNumber,
                                             std::uint32_t offset) {
  // The block itself is counted before the line is read, its words and texts while it is.
  const std::size_t used = set_.ParsedBytes() + sizeof(Block);
  const std::size_t room = used < kMaxParsedBytes ? kMaxParsedBytes - used : 0;
  ParsedLine parsed = parser_.Parse(line, room);
  if (parsed.overRoom || set_.ParsedBytes() + sizeof(Block) > kMaxParsedBytes) {
    return LoadError{
        true, set_.files_[file_].name, lineNumber,
        Concat("cannot read: its blocks would take more than ", kMaxParsedBytes / kMiB, " MiB")};
  }
  if (parsed.structural) {
    return Error(lineNumber, parsed.error);
  }
  // A "%" after the program's text ends the file; one before it starts the text.
  if (parsed.kind == LineKind::kTapeEnd) {
    ended_ = seenText_;
    return std::nullopt;
  }
  // A blank line or a comment is no block: nothing runs there and nothing can jump there.
  if (parsed.kind == LineKind::kBlock && parsed.block.kind == BlockKind::kEmpty &&
      !parsed.block.blockDelete) {
    return std::nullopt;
  }
  seenText_ = true;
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

// Running out of memory while loading is one more reason a load fails, never an abort.
std::optional<LoadError> ProgramSet::Guarded(const std::string& name, auto&& load) {
  try {
    return load();
  } catch (const std::bad_alloc&) {
    return LoadError{true, name, 0, "cannot read: out of memory"};
  }
}

std::optional<LoadError> ProgramSet::AddFile(const std::filesystem::path& path,
                                             std::int32_t assumedNumber) {
  return Guarded(path.string(), [&]() -> std::optional<LoadError> {
    std::string text;
    const std::string error = ReadWholeFile(path, kMaxTotalBytes - totalBytes_, text);
    if (!error.empty()) {
      return LoadError{true, path.string(), 0, Concat("cannot read: ", error)};
    }
    return AddText(path.string(), std::move(text), assumedNumber);
  });
}

std::optional<LoadError> ProgramSet::AddText(std::string name, std::string text,
                                             std::int32_t assumedNumber) {
  return Guarded(name, [&]() -> std::optional<LoadError> {
    if (text.size() > kMaxTotalBytes - totalBytes_) {
      return LoadError{true, name, 0, Concat("cannot read: ", TooLarge())};
    }
    if (files_.size() >= kMaxFiles) {
      return LoadError{true, name, 0,
                       Concat("cannot read: a run reads at most ", kMaxFiles, " files")};
    }
    totalBytes_ += text.size();
    files_.push_back(File{name, std::move(text)});
    FileReader reader(*this, static_cast<std::uint32_t>(files_.size() - 1), assumedNumber);
    return reader.Read();
  });
}

namespace {

constexpr std::string_view kCalledCodes[] = {"G65", "G66", "G67", "M98", "M99", "M30", "M02"};

// A code as messages write it: G100, M06, T.
std::string CodeName(const CodeCall& call) {
  if (call.letter == 'T') {
    return "T";
  }
  char name[16];
  std::snprintf(name, sizeof name, "%c%02d", call.letter, static_cast<int>(call.code));
  return name;
}

constexpr std::string_view kLibraryExtensions[] = {"", ".NC", ".TXT", ".TAP", ".MIN", ".EIA"};

std::string UpperCase(std::string text) {
  for (char& c : text) {
    c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return text;
}

// The program a library file holds by its name: O9010, 9010, O0010 or 10, with no
// extension or one of the library's, in any case; kNone for any other name.
std::int32_t LibraryNumber(const std::filesystem::path& file) {
  std::string name = UpperCase(file.filename().string());
  for (const std::string_view extension : kLibraryExtensions) {
    if (!extension.empty() && name.ends_with(extension)) {
      name.resize(name.size() - extension.size());
      break;
    }
  }
  const std::string_view digits = std::string_view(name).substr(name.starts_with('O') ? 1 : 0);
  if (digits.empty() || digits.size() > kMaxProgramDigits ||
      !std::all_of(digits.begin(), digits.end(), IsDigit)) {
    return kNone;
  }
  const std::int32_t number = std::stoi(std::string(digits));
  return number == 0 ? kNone : number;
}

}  // namespace

std::string ProgramSet::CodeCallProblem(std::span<const CodeCall> codeCalls) {
  for (std::size_t i = 0; i < codeCalls.size(); ++i) {
    const std::string name = CodeName(codeCalls[i]);
    if (std::find(std::begin(kCalledCodes), std::end(kCalledCodes), name) !=
        std::end(kCalledCodes)) {
      return Concat(name, " steers the run already and cannot call a program");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (CodeName(codeCalls[j]) == name) {
        return Concat(name, " is set to call a program twice");
      }
    }
  }
  return "";
}

std::string ProgramSet::LibraryFolderProblem(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(folder, error);
  if (!std::filesystem::exists(status)) {
    return Concat("library folder ", folder.string(), " does not exist");
  }
  if (!std::filesystem::is_directory(status)) {
    return Concat("library folder ", folder.string(), " is not a folder");
  }
  return "";
}

// Which program each library file holds, the first folder's file winning; within a
// folder the names are taken in order, so the choice does not depend on the listing.
std::optional<LoadError> ProgramSet::IndexLibrary() {
  library_.clear();
  for (const std::filesystem::path& folder : libraryFolders_) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
      std::error_code ignored;
      if (entry->is_regular_file(ignored) && LibraryNumber(entry->path()) != kNone) {
        files.push_back(entry->path());
      }
    }
    if (error) {
      return LoadError{true, folder.string(), 0, Concat("cannot read: ", error.message())};
    }
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
      library_.emplace(LibraryNumber(file), file);
    }
  }
  return std::nullopt;
}

std::optional<LoadError> ProgramSet::AddFromLibrary(
    std::span<const std::filesystem::path> folders) {
  return Guarded("library", [&]() -> std::optional<LoadError> {
    libraryFolders_.assign(folders.begin(), folders.end());
    if (auto error = IndexLibrary()) {
      return error;
    }
    return LoadMissing();
  });
}

std::optional<LoadError> ProgramSet::AddFromLibrary(std::int32_t number) {
  return Guarded("library", [&]() -> std::optional<LoadError> {
    if (FindProgram(number) != kNone || !libraryTried_.insert(number).second) {
      return std::nullopt;
    }
    const auto found = library_.find(number);
    if (found == library_.end()) {
      return std::nullopt;
    }
    if (auto error = AddFile(found->second, number)) {
      return error;
    }
    return LoadMissing();
  });
}

// Loads each program that a block calls by number and no file holds, until the calls
// of the programs loaded are found too.
std::optional<LoadError> ProgramSet::LoadMissing() {
  for (;;) {
    std::vector<std::int32_t> missing;
    for (; libraryScanned_ < BlockCount(); ++libraryScanned_) {
      const Block& block = BlockAt(libraryScanned_);
      const bool calls = block.kind == BlockKind::kCall || block.kind == BlockKind::kMacroCall ||
                         block.kind == BlockKind::kModalCall;
      if (calls && block.number != kNone && FindProgram(block.number) == kNone &&
          libraryTried_.insert(block.number).second) {
        missing.push_back(block.number);
      }
    }
    if (missing.empty()) {
      return std::nullopt;
    }
    for (const std::int32_t number : missing) {
      const auto found = library_.find(number);
      if (found != library_.end() && FindProgram(number) == kNone) {
        if (auto error = AddFile(found->second, number)) {
          return error;
        }
      }
    }
  }
}

std::string ProgramSet::ProgramNotFound(std::int32_t number) const {
  std::string text = Concat("program ", ProgramName(number), " not found");
  for (std::size_t i = 0; i < libraryFolders_.size(); ++i) {
    text += Concat(i == 0 ? " in " : ", ", libraryFolders_[i].string());
  }
  if (const std::optional<std::string> place = FindAfterEnd(number)) {
    text += Concat(": it stands at ", *place, ", after the % that ends the file");
  }
  return text;
}

std::optional<std::string> ProgramSet::FindAfterEnd(std::int32_t number) const {
  for (const File& file : files_) {
    std::uint32_t line = file.endLine;
    std::size_t start = file.afterEnd;
    while (line != 0 && start < file.text.size()) {
      ++line;
      const std::size_t end = std::min(file.text.find('\n', start), file.text.size());
      std::string_view body = std::string_view(file.text).substr(start, end - start);
      body.remove_prefix(std::min(body.find_first_not_of(" \t"), body.size()));
      const std::size_t digits = body.find_first_not_of("0123456789", 1);
      const std::optional<double> value = body.size() > 1 && body.front() == 'O'
                                              ? ReadDecimal(body.substr(1, digits - 1))
                                              : std::nullopt;
      if (value && *value == number) {
        return Concat(file.name, ":", line);
      }
      start = end + 1;
    }
  }
  return std::nullopt;
}

std::vector<std::string> ProgramSet::TextAfterEnd() const {
  std::vector<std::string> places;
  for (const File& file : files_) {
    const std::size_t text = file.text.find_first_not_of(" \t\r\n", file.afterEnd);
    if (file.endLine != 0 && text != std::string::npos) {
      places.push_back(Concat(file.name, ":", file.endLine));
    }
  }
  return places;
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
