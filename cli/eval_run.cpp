#include "cli/eval_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <utility>
#include <vector>

#include "cli/eval_terminal.h"
#include "system/output_file.h"
#include "system/unique_fd.h"
#include "vars/punched_variables.h"
#include "vars/var_file.h"
#include "vars/var_file_location.h"

namespace quelvar::cli {

namespace {

constexpr std::string_view kPrompt = "> ";
constexpr std::string_view kStandardOutput = "standard output";
constexpr std::string_view kStandardInput = "standard input";
// The statements typed in interactive sessions, in the per-user data folder.
constexpr const char* kHistoryFileName = "eval-history.txt";

// An input file, opened before anything is evaluated so that a wrong name stops the run
// before it changes any variable.
class InputFile {
 public:
  explicit InputFile(std::string_view name) : name_(name) {}

  // 0, or the errno of the failure. A folder opens, but reading it would fail.
  int Open() {
    const std::string path(name_);
    fd_ = system::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!fd_.IsOpen() || ::fstat(fd_.Get(), &status) != 0) {
      return errno;
    }
    return S_ISDIR(status.st_mode) ? EISDIR : 0;
  }

  std::string_view Name() const { return name_; }
  int Fd() const { return fd_.Get(); }

 private:
  std::string_view name_;
  system::UniqueFd fd_;
};

// A program of assignments for a control is some 30 KB for all 999 variables; a file far
// larger is no such program, and is refused before it is held whole.
constexpr std::size_t kMaxImportBytes = 4 << 20;

// The whole of a file to import; "" in `error` when it was read. A FIFO or a device
// would block or never end: only regular files are read.
std::string ReadImportFile(std::string_view name, std::string& error) {
  const std::string path(name);
  const system::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  if (!fd.IsOpen() || ::fstat(fd.Get(), &status) != 0) {
    error = std::strerror(errno);
    return {};
  }
  if (!S_ISREG(status.st_mode)) {
    error = "not a regular file";
    return {};
  }
  if (static_cast<std::size_t>(status.st_size) > kMaxImportBytes) {
    error = "too large for a program of assignments";
    return {};
  }
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t count = ::read(fd.Get(), text.data() + filled, text.size() - filled);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      error = std::strerror(errno);
      return {};
    }
    if (count == 0) {
      break;  // the file shrank while it was read
    }
    filled += static_cast<std::size_t>(count);
  }
  text.resize(filled);
  return text;
}

// The prompt of an interactive session without line editing, shown before each line on
// standard error, after the results so far.
class PromptedSource final : public LineSource {
 public:
  PromptedSource(LineSource& lines, std::ostream& out, std::ostream& err)
      : lines_(lines), out_(out), err_(err) {}
  ~PromptedSource() override { err_ << '\n'; }  // Ctrl+D leaves the cursor after the prompt

  ReadStatus Next(std::string_view& line) override {
    out_.flush();
    err_ << kPrompt << std::flush;
    return lines_.Next(line);
  }
  std::string Error() const override { return lines_.Error(); }

 private:
  LineSource& lines_;
  std::ostream& out_;
  std::ostream& err_;
};

std::filesystem::path HistoryFile() {
  return UserDataFolder() / kHistoryFileName;
}

// The window's file is found by the window's own rule: beside the program when a
// portable copy stands there, otherwise in the per-user data folder.
std::filesystem::path VarFilePath(const EvalOptions& options) {
  return options.varsMode == VarsMode::kWindow ? VarFileLocation()
                                               : std::filesystem::path(options.varsFile);
}

// A run holds the file's lock from its load to its save, so that runs started together
// keep each other's updates. A session typed at a terminal may last for hours: it only
// merges its changes at the end, as the window does, and keeps no one waiting.
VarFileUse VarFileUseOf(const EvalOptions& options) {
  if (options.varsMode == VarsMode::kNone || options.varsMode == VarsMode::kReadOnly) {
    return VarFileUse::kRead;
  }
  const bool readsStandardInput =
      options.inputs.empty() ||
      std::any_of(options.inputs.begin(), options.inputs.end(),
                  [](const Input& input) { return input.kind == Input::Kind::kStandardInput; });
  return readsStandardInput && ::isatty(STDIN_FILENO) != 0 ? VarFileUse::kMergeAtSave
                                                           : VarFileUse::kLockedRun;
}

// Standard input: lines, or an interactive session with line editing when it is a
// terminal; the prompts go to standard error, so that redirected output holds the results
// alone. Without a terminal no prompt is written and the line editor is never started.
// The editor needs a terminal to draw on: with standard error redirected too, the
// prompts still go there, but lines are read plainly.
bool EvalStandardInput(EvalRun& run, std::ostream& out, std::ostream& err) {
  if (::isatty(STDIN_FILENO) == 0) {
    FdLineReader lines(STDIN_FILENO);
    return run.EvalLines(lines, kStandardInput);
  }
  const ResultStyle style =
      ::isatty(STDOUT_FILENO) != 0 ? ResultStyle::kAtOnceMarked : ResultStyle::kAtOnce;
  if (::isatty(STDERR_FILENO) != 0) {
    TerminalLineSource typed(out, err, HistoryFile());
    return run.EvalLines(typed, kStandardInput, style);
  }
  FdLineReader lines(STDIN_FILENO);
  PromptedSource prompted(lines, out, err);
  return run.EvalLines(prompted, kStandardInput, style);
}

bool OpenInputFiles(const std::vector<Input>& inputs, std::vector<InputFile>& files,
                    std::ostream& err) {
  for (const Input& input : inputs) {
    if (input.kind != Input::Kind::kFile) {
      continue;
    }
    InputFile& file = files.emplace_back(input.text);
    if (const int error = file.Open()) {
      ReportError(err, kEvalProgram, "cannot read ", file.Name(), ": ", std::strerror(error));
      return false;
    }
  }
  return true;
}

bool EvalInputs(EvalRun& run, const std::vector<Input>& inputs, std::vector<InputFile>& files,
                std::ostream& out, std::ostream& err) {
  auto file = files.begin();
  for (const Input& input : inputs) {
    switch (input.kind) {
      case Input::Kind::kExpression:
        if (!run.EvalLine(input.text)) {
          return false;
        }
        break;
      case Input::Kind::kFile: {
        FdLineReader lines(file->Fd());
        if (!run.EvalLines(lines, file->Name())) {
          return false;
        }
        ++file;
        break;
      }
      case Input::Kind::kStandardInput:
        if (!EvalStandardInput(run, out, err)) {
          return false;
        }
        break;
    }
  }
  return true;
}

}  // namespace

EvalRun::EvalRun(const EvalOptions& options, std::ostream& out, std::ostream& err)
    : options_(options),
      out_(out),
      err_(err),
      varFile_(VarFilePath(options), VarFileUseOf(options),
               [&err](const std::string& text) { ReportError(err, kEvalProgram, text); }) {
  engine_.FanucAtan = options.fanucAtan;
  engine_.ControlArithmetic = options.controlArithmetic;
  engine_.WarnReads = options.warn;
  varValues_.KeepFullDoubles(options.controlArithmetic);
}

bool EvalRun::LoadVariables() {
  // Another program's file (a part program, a FIFO, one that cannot be read) is never
  // used, nor replaced.
  if (options_.varsMode != VarsMode::kNone) {
    const LoadResult loaded = varFile_.Load(varValues_);
    if (!loaded.ok) {
      return Fail("cannot use the variables file: ", loaded.error);
    }
    // A file only read is one the user means to exist; one to write back may be new.
    if (loaded.state == VarFileState::Missing && options_.varsMode == VarsMode::kReadOnly) {
      return Fail("cannot read ", options_.varsFile, ": ", std::strerror(ENOENT));
    }
  }
  return std::ranges::all_of(options_.imports,
                             [this](std::string_view file) { return ImportVariables(file); });
}

bool EvalRun::ImportVariables(std::string_view file) {
  std::string error;
  const std::string text = ReadImportFile(file, error);
  if (!error.empty()) {
    return Fail("cannot import ", file, ": ", error);
  }
  const PunchedReadResult read = ReadPunchedVariables(text);
  if (!read.ok) {
    return Fail("cannot import ", file, ", ", read.error);
  }
  ApplyPunchedAssignments(read.assignments, varValues_);
  return true;
}

void EvalRun::ExportVariables(const Export& request) {
  const VarNumbersResult numbers = ParseVarNumbers(request.range);
  const std::string text = PunchedVariablesText(varValues_, numbers.numbers, VacantLines::Omit);
  const std::string problem = system::WriteOutputFile(std::filesystem::path(request.file), text);
  if (!problem.empty()) {
    Fail("cannot export to ", request.file, ": ", problem);
  }
}

// Writes what this run set or emptied over the file's current content.
void EvalRun::SaveVariables() {
  if (!ReportSave(err_, kEvalProgram, varFile_.Save(varValues_))) {
    failed_ = true;
  }
}

bool EvalRun::EvalLine(std::string_view line, ResultStyle style) {
  const EvalExpression::StatementResult result = engine_.Evaluate(line);
  using Kind = EvalExpression::ResultKind;
  lineFailed_ = lineFailed_ || result.kind == Kind::kMessage || result.kind == Kind::kFailure;
  ++linesEvaluated_;
  if (style == ResultStyle::kBatch) {
    output_.Line(result.text);
  } else {
    output_.Write();
    if (style == ResultStyle::kAtOnceMarked) {
      out_ << '=';
    }
    WriteLine(out_, result.text);
  }
  if (!result.warnings.empty()) {
    output_.Write();  // the result first, where output and warnings share a file
    err_ << linesEvaluated_ << ": warning: " << ReadWarningsText(result.warnings) << '\n';
  }
  return OutputWorks();
}

// Checked right after each write, so that errno is still the write's.
bool EvalRun::OutputWorks() {
  if (out_.good()) {
    return true;
  }
  if (!outputFailed_) {
    outputFailed_ = true;
    Fail("cannot write ", kStandardOutput, ": ", std::strerror(errno));
  }
  return false;
}

bool EvalRun::EvalLines(LineSource& source, std::string_view name, ResultStyle style) {
  if (style != ResultStyle::kBatch) {
    output_.Write();  // the earlier results before the first prompt
  }
  std::size_t lineNumber = 0;
  try {
    std::string_view line;
    ReadStatus status;
    while ((status = source.Next(line)) == ReadStatus::kLine) {
      ++lineNumber;
      if (!EvalLine(line, style)) {
        return false;
      }
    }
    if (status == ReadStatus::kError) {
      return Fail("cannot read ", name, ": ", source.Error());
    }
  } catch (const std::bad_alloc&) {
    // Nothing here allocates: the message must get out when memory is short.
    return Fail("out of memory at line ", lineNumber + 1, " of ", name);
  }
  return true;
}

int EvalRun::Finish() {
  output_.Write();
  out_.flush();
  OutputWorks();
  for (const Export& request : options_.exports) {
    ExportVariables(request);
  }
  if (options_.varsMode == VarsMode::kReadWrite || options_.varsMode == VarsMode::kWindow) {
    SaveVariables();
  }
  if (failed_) {
    return kExitFailure;
  }
  return options_.strict && lineFailed_ ? kExitStrict : kExitOk;
}

namespace {

// The files the run reads and writes; a variables file written back may be the one read.
std::string FindOutputClash(const EvalOptions& options) {
  std::vector<system::RunFile> inputs;
  std::vector<system::RunFile> outputs;
  const std::filesystem::path varsFile = VarFilePath(options);
  if (options.varsMode != VarsMode::kNone) {
    const std::string option = options.varsMode == VarsMode::kWindow     ? "--window-vars"
                               : options.varsMode == VarsMode::kReadOnly ? "--load"
                                                                         : "--vars";
    inputs.push_back({varsFile, option, "vars"});
    if (options.varsMode != VarsMode::kReadOnly) {
      outputs.push_back({varsFile, option, "vars"});
    }
  }
  for (const Input& input : options.inputs) {
    if (input.kind == Input::Kind::kFile) {
      inputs.push_back({std::filesystem::path(input.text), "--file", {}});
    }
  }
  for (const std::string_view file : options.imports) {
    inputs.push_back({std::filesystem::path(file), "--import", {}});
  }
  for (const Export& request : options.exports) {
    outputs.push_back({std::filesystem::path(request.file), "--export", {}});
  }
  return system::FindOutputClash(inputs, outputs);
}

}  // namespace

int Run(const EvalOptions& options, std::ostream& out, std::ostream& err) {
  if (const std::string clash = FindOutputClash(options); !clash.empty()) {
    ReportUsageError(err, kEvalProgram, clash, UsageText());
    return kExitUsage;
  }
  std::vector<InputFile> files;
  if (!OpenInputFiles(options.inputs, files, err)) {
    return kExitFailure;
  }
  EvalRun run(options, out, err);
  // Nothing is saved after a failed load: the file keeps what it holds.
  if (!run.LoadVariables()) {
    return kExitFailure;
  }
  if (options.inputs.empty()) {
    EvalStandardInput(run, out, err);
  } else {
    EvalInputs(run, options.inputs, files, out, err);
  }
  return run.Finish();
}

}  // namespace quelvar::cli
