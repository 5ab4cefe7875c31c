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
#include "system/unique_fd.h"
#include "vars/var_file.h"
#include "vars/var_file_location.h"

namespace quelvar::cli {

namespace {

constexpr std::string_view kPrompt = "> ";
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

// The prompt of an interactive session without line editing, shown before each line.
class PromptedSource final : public LineSource {
 public:
  PromptedSource(LineSource& lines, std::ostream& out) : lines_(lines), out_(out) {}
  ~PromptedSource() override { out_ << '\n'; }  // Ctrl+D leaves the cursor after the prompt

  ReadStatus Next(std::string_view& line) override {
    out_ << kPrompt << std::flush;
    return lines_.Next(line);
  }
  std::string Error() const override { return lines_.Error(); }

 private:
  LineSource& lines_;
  std::ostream& out_;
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

// Standard input: lines, or an interactive session when it is a terminal, with line
// editing when the output is a terminal too. Without a terminal no prompt is written and
// the line editor is never started.
bool EvalStandardInput(EvalRun& run, std::ostream& out, std::ostream& err) {
  if (::isatty(STDIN_FILENO) == 0) {
    FdLineReader lines(STDIN_FILENO);
    return run.EvalLines(lines, kStandardInput);
  }
  if (::isatty(STDOUT_FILENO) != 0) {
    TerminalLineSource typed(out, err, HistoryFile());
    return run.EvalLines(typed, kStandardInput, /*interactive=*/true);
  }
  FdLineReader lines(STDIN_FILENO);
  PromptedSource prompted(lines, out);
  return run.EvalLines(prompted, kStandardInput, /*interactive=*/true);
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
        run.EvalLine(input.text);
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
}

bool EvalRun::LoadVariables() {
  if (options_.varsMode == VarsMode::kNone) {
    return true;
  }
  // Another program's file (a part program, a FIFO, one that cannot be read) is never
  // used, nor replaced.
  const LoadResult loaded = varFile_.Load(varValues_);
  return loaded.ok || Fail("cannot use the variables file: ", loaded.error);
}

// Writes what this run set or emptied over the file's current content.
void EvalRun::SaveVariables() {
  if (!ReportSave(err_, kEvalProgram, varFile_.Save(varValues_))) {
    failed_ = true;
  }
}

void EvalRun::EvalLine(std::string_view line, bool interactive) {
  const EvalExpression::StatementResult result = engine_.Evaluate(line);
  using Kind = EvalExpression::ResultKind;
  lineFailed_ = lineFailed_ || result.kind == Kind::kMessage || result.kind == Kind::kFailure;
  if (!interactive) {
    output_.Line(result.text);
    return;
  }
  output_.Write();
  out_ << '=';
  WriteLine(out_, result.text);
}

bool EvalRun::EvalLines(LineSource& source, std::string_view name, bool interactive) {
  if (interactive) {
    output_.Write();  // the earlier results before the first prompt
  }
  std::size_t lineNumber = 0;
  try {
    std::string_view line;
    ReadStatus status;
    while ((status = source.Next(line)) == ReadStatus::kLine) {
      ++lineNumber;
      EvalLine(line, interactive);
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
  if (!out_.flush()) {
    Fail("cannot write standard output");
  }
  if (options_.varsMode == VarsMode::kReadWrite || options_.varsMode == VarsMode::kWindow) {
    SaveVariables();
  }
  if (failed_) {
    return kExitFailure;
  }
  return options_.strict && lineFailed_ ? kExitStrict : kExitOk;
}

int Run(const EvalOptions& options, std::ostream& out, std::ostream& err) {
  std::vector<InputFile> files;
  if (!OpenInputFiles(options.inputs, files, err)) {
    return kExitFailure;
  }
  EvalRun run(options, out, err);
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
