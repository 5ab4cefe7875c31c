#include "cli/run/run_programs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/exit_status.h"
#include "cli/output_buffer.h"
#include "cli/report.h"
#include "cli/run/run_trace.h"
#include "engine/eval_expression.h"
#include "program/limits.h"
#include "program/nc_state.h"
#include "program/program.h"
#include "program/runner.h"
#include "program/system_variables.h"
#include "program/toolpath_svg.h"
#include "quelvar/version.h"
#include "system/output_file.h"
#include "system/write_all.h"
#include "vars/var_file.h"

namespace quelvar::cli {

namespace {

using program::Block;
using program::BlockKind;
using program::LoadError;
using program::ProgramSet;
using program::RunState;
using program::SetupEntry;
using program::StepResult;

constexpr std::string_view kRunProgram = "quelvar-run";
constexpr std::string_view kCallName = "--call";
constexpr std::string_view kStandardInput = "standard input";
constexpr const char* kCallNeeds = "needs one G65 or M98 block, as in --call 'G65 P9010 A1 B2'";
// A setup file holds a few hundred lines at most; a larger one is no setup file.
constexpr std::size_t kMaxSetupBytes = std::size_t{1} << 20;

int UsageError(std::ostream& err, std::string_view error) {
  ReportUsageError(err, kRunProgram, error, RunUsage());
  return kExitUsage;
}

// The reason of the failure that errno holds, or a plain one when the stream left none.
std::string ErrnoReason(int error) {
  return error != 0 ? std::strerror(error) : "the system gave no reason";
}

// An unreadable file is a failure; a broken structure is an alarm, as an editor can find it.
int ReportLoadError(std::ostream& err, const LoadError& error) {
  if (error.unreadable) {
    ReportError(err, kRunProgram, error.file, ": ", error.text);
    return kExitFailure;
  }
  err << error.file << ':' << error.line << ": alarm: " << error.text << '\n';
  return kExitAlarm;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  const std::size_t last = text.find_last_not_of(" \t");
  return first == std::string_view::npos ? std::string_view()
                                         : text.substr(first, last - first + 1);
}

std::string Location(const ProgramSet& programs, std::int32_t block) {
  if (block == program::kNone) {
    return std::string(kRunProgram);
  }
  const Block& at = programs.BlockAt(block);
  return programs.FileName(at) + ":" + std::to_string(at.line);
}

// The file names by the program set's file index, for the plot's data-line attributes.
std::vector<std::string> FileNames(const ProgramSet& programs) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < programs.BlockCount(); ++i) {
    const Block& block = programs.BlockAt(i);
    if (block.file >= names.size()) {
      names.resize(block.file + 1);
      names[block.file] = programs.FileName(block);
    }
  }
  return names;
}

// What keeps the program added for --call from being one call block; "" when it is one.
std::string CallProblem(const ProgramSet& programs, std::int32_t index) {
  const bool oneBlock = programs.ProgramCount() == index + 1 &&
                        programs.ProgramAt(index).end == programs.ProgramAt(index).first + 1;
  if (!oneBlock) {
    return kCallNeeds;
  }
  const Block& block = programs.BlockAt(programs.ProgramAt(index).first);
  if (block.kind == BlockKind::kBad) {
    return std::string(programs.Text(block.message));
  }
  const bool calls = block.kind == BlockKind::kCall || block.kind == BlockKind::kMacroCall;
  return calls ? "" : kCallNeeds;
}

// Standard input whole, as a file is read: no more than one run reads, so that the
// loader refuses a larger one by its size. False when a read failed.
bool ReadInput(std::istream& in, std::string& text) {
  std::array<char, 64 * 1024> chunk{};
  while (in && text.size() <= program::kMaxTotalBytes) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  return !in.bad();
}

std::optional<LoadError> AddInput(const std::filesystem::path& file, std::istream& in,
                                  ProgramSet& programs) {
  if (file != kStandardInputName) {
    return programs.AddFile(file);
  }
  std::string text;
  errno = 0;
  if (!ReadInput(in, text)) {
    return LoadError{true, std::string(kStandardInput), 0, "cannot read: " + ErrnoReason(errno)};
  }
  return programs.AddText(std::string(kStandardInput), std::move(text));
}

// Loads the files, the --call block and the library; the program to start with, or the
// exit status when the load fails.
struct Loaded {
  std::int32_t start = program::kNone;
  int exitStatus = kExitOk;
};

Loaded Load(const RunCommandLine& options, std::istream& in, ProgramSet& programs,
            std::ostream& err) {
  for (const auto& file : options.files) {
    if (const auto error = AddInput(file, in, programs)) {
      return {program::kNone, ReportLoadError(err, *error)};
    }
  }
  Loaded loaded{programs.MainProgram(), kExitOk};
  if (options.call) {
    const std::int32_t before = programs.ProgramCount();
    const auto error = programs.AddText(std::string(kCallName), *options.call);
    const std::string problem = error ? error->text : CallProblem(programs, before);
    if (!problem.empty()) {
      return {program::kNone, UsageError(err, "--call '" + *options.call + "': " + problem)};
    }
    loaded.start = before;
  } else if (loaded.start == program::kNone) {
    const std::string& first = options.files.front() == kStandardInputName
                                   ? std::string(kStandardInput)
                                   : options.files.front().string();
    err << first << ": alarm: the file holds no program\n";
    return {program::kNone, kExitAlarm};
  }
  if (const auto error = programs.AddFromLibrary(options.libraries)) {
    return {program::kNone, ReportLoadError(err, *error)};
  }
  return loaded;
}

// Tries the values given to the machine before the run on a machine of their own, so a
// wrong one is found where it was written, not as an alarm of the first block.
class PresetCheck {
 public:
  explicit PresetCheck(const program::MachineSettings& machine) {
    (void)nc_.SetAxes(machine.axes);  // the command line has checked them
  }
  std::optional<std::string> Problem(const SetupEntry& entry) {
    return system_.Preset(entry.number, entry.value.value_or(0));
  }

 private:
  program::NcState nc_;
  program::SystemVariables system_{nc_};
};

// What a run starts from: the commons of the variables file (the main program's locals
// start empty), the setup file and --set. `fileTable` is the file as it was loaded, which
// takes the commons the run changed before it is saved.
struct Variables {
  VarValues values;
  VarValues fileTable;
  std::optional<VarFileSession> file;
  std::vector<SetupEntry> presets;
  std::vector<SetupEntry> setupTable;  // the setup's lines for variables of the table
};

constexpr int kFirstCommon = program::Runner::kLocalCount + 1;

int LoadVariablesFile(const RunCommandLine& options, Variables& variables, std::ostream& err) {
  variables.file.emplace(*options.varsFile,
                         options.saveVars ? VarFileUse::kLockedRun : VarFileUse::kRead,
                         [&err](const std::string& text) { ReportError(err, kRunProgram, text); });
  std::error_code ignored;
  if (!options.saveVars && !std::filesystem::exists(*options.varsFile, ignored)) {
    ReportError(err, kRunProgram, "cannot read variables: ", options.varsFile->string(),
                ": no such file");
    return kExitFailure;
  }
  const LoadResult result = variables.file->Load(variables.values);
  if (!result.ok) {
    ReportError(err, kRunProgram, "cannot read variables: ", result.error);
    return kExitFailure;
  }
  variables.fileTable = variables.values;
  for (int number = VarValues::kFirst; number < kFirstCommon; ++number) {
    variables.values.SetEmpty(number);
  }
  return kExitOk;
}

// The setup file's lines: variables of the table into it, system variables to the machine.
int LoadSetupFile(const std::filesystem::path& path, PresetCheck& check, Variables& variables,
                  std::ostream& err) {
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  std::string text(kMaxSetupBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (!file.is_open() || file.bad()) {
    ReportError(err, kRunProgram, "cannot read setup ", path.string(), ": ", ErrnoReason(errno));
    return kExitFailure;
  }
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kMaxSetupBytes) {
    ReportError(err, kRunProgram, "cannot read setup ", path.string(), ": larger than ",
                kMaxSetupBytes >> 20, " MiB");
    return kExitFailure;
  }
  const program::SetupFile setup = program::ParseSetup(text);
  if (!setup.error.empty()) {
    ReportError(err, kRunProgram, path.string(), ": ", setup.error);
    return kExitFailure;
  }
  for (const SetupEntry& entry : setup.entries) {
    if (VarValues::IsVariableNumber(entry.number)) {
      variables.values.Set(entry.number, MacroValue{entry.value.value_or(0), !entry.value});
      variables.setupTable.push_back(entry);
    } else if (const auto problem = check.Problem(entry)) {
      ReportError(err, kRunProgram, path.string(), ":", entry.line, ": ", *problem);
      return kExitFailure;
    } else {
      variables.presets.push_back(entry);
    }
  }
  return kExitOk;
}

// The system variable a --set assigns ("#5221=-100."), or 0 when it assigns none.
int SystemVariableSet(std::string_view set, std::string_view& expression) {
  const std::size_t equals = set.find('=');
  const std::string_view target = Trimmed(set.substr(0, equals));
  if (equals == std::string_view::npos || !target.starts_with('#')) {
    return 0;
  }
  int number = 0;
  const auto [end, error] =
      std::from_chars(target.data() + 1, target.data() + target.size(), number);
  if (error != std::errc() || end != target.data() + target.size() ||
      number < program::SystemVariables::kFirst) {
    return 0;
  }
  expression = set.substr(equals + 1);
  return number;
}

// Each --set as the calculator would evaluate it; one of a system variable gives the
// machine its value. The exit status when one fails.
int ApplySets(const RunCommandLine& options, PresetCheck& check, Variables& variables,
              std::ostream& err) {
  EvalExpression engine(variables.values);
  engine.FanucAtan = options.run.fanucAtan;
  engine.ControlArithmetic = options.run.controlArithmetic;
  using Kind = EvalExpression::ResultKind;
  for (const std::string& set : options.sets) {
    std::string_view expression;
    const int system = SystemVariableSet(set, expression);
    const auto result = engine.Evaluate(system != 0 ? expression : std::string_view(set));
    const bool valued = result.kind == Kind::kNumber || result.kind == Kind::kEmpty;
    if (!valued || (system == 0 && set.find('=') == std::string::npos)) {
      return UsageError(err, "--set '" + set + "': " +
                                 (valued ? std::string("not an assignment #i=expression")
                                         : std::string(result.text)));
    }
    if (system == 0) {
      continue;
    }
    const SetupEntry entry{
        system, result.kind == Kind::kNumber ? std::optional(result.value) : std::nullopt};
    if (const auto problem = check.Problem(entry)) {
      return UsageError(err, "--set '" + set + "': " + *problem);
    }
    variables.presets.push_back(entry);
  }
  return kExitOk;
}

int PrepareVariables(const RunCommandLine& options, Variables& variables, std::ostream& err) {
  if (options.varsFile) {
    if (const int status = LoadVariablesFile(options, variables, err); status != kExitOk) {
      return status;
    }
  }
  PresetCheck check(options.run.machine);
  if (options.setupFile) {
    if (const int status = LoadSetupFile(*options.setupFile, check, variables, err);
        status != kExitOk) {
      return status;
    }
  }
  return ApplySets(options, check, variables, err);
}

// The commons the run set or emptied, over the file as it was loaded: the main program's
// locals are never written back, as a control clears them at the end.
bool SaveCommons(Variables& variables, std::ostream& err) {
  for (int number = kFirstCommon; number <= VarValues::kLast; ++number) {
    if (variables.values.IsChanged(number)) {
      variables.fileTable.Set(number, variables.values.Get(number));
    }
  }
  return ReportSave(err, kRunProgram, variables.file->Save(variables.fileTable));
}

// The run stops at once when its output can no longer be written.
struct OutputFailed {
  std::string reason;
};

// Where a run's lines go: NC blocks to standard output, a block at a time; the trace,
// warnings and DPRNT lines one at a time after the blocks written before them. DPRNT
// lines go to `printFile` when there is one: a stream gets each line as it comes, a
// file the lines gathered.
class RunOutput {
 public:
  RunOutput(std::ostream& out, std::ostream& err, system::OutputFile* printFile,
            std::string printName)
      : output_(out),
        out_(out),
        err_(err),
        printFile_(printFile),
        printName_(std::move(printName)) {
    if (printFile_ != nullptr) {
      print_.emplace(printFile_->Fd());
    }
  }

  void Block(std::string_view line) {
    output_.Line(line);
    Check(out_, "standard output");
  }
  // A line on standard error.
  std::ostream& Message() {
    Flush();
    return err_;
  }
  void Print(std::string_view line) {
    if (!print_) {
      Flush();
      WriteLine(err_, line);
      Check(err_, "standard error");
      return;
    }
    const bool stream = printFile_->InPlace();
    if (stream) {
      Flush();
    }
    print_->Write(line);
    print_->Write("\n");
    if (stream) {
      print_->Flush();
    }
    if (print_->Error() != 0) {
      throw OutputFailed{"cannot write " + printName_ + ": " + ErrnoReason(print_->Error())};
    }
  }
  // The pending blocks and DPRNT lines written; the reason when a write failed.
  std::optional<std::string> Finish() {
    errno = 0;
    if (!output_.Flush()) {
      return "cannot write standard output: " + ErrnoReason(errno);
    }
    if (print_ && print_->Flush() != 0) {
      return "cannot write " + printName_ + ": " + ErrnoReason(print_->Error());
    }
    return std::nullopt;
  }
  // Whether every DPRNT line reached the DPRNT file.
  bool PrintWritten() const { return print_ && print_->Error() == 0; }

 private:
  void Flush() {
    errno = 0;
    if (!output_.Flush()) {
      throw OutputFailed{"cannot write standard output: " + ErrnoReason(errno)};
    }
  }
  static void Check(std::ostream& stream, std::string_view name) {
    if (!stream.good()) {
      throw OutputFailed{"cannot write " + std::string(name) + ": " + ErrnoReason(errno)};
    }
  }

  OutputBuffer output_;
  std::ostream& out_;
  std::ostream& err_;
  system::OutputFile* printFile_;
  std::optional<system::BufferedWriter> print_;
  std::string printName_;
};

// The setup for the next run's --setup: what the setup gave the variables of the table,
// and the writable system variables the run left.
bool WriteSetupOut(const std::filesystem::path& path, const Variables& variables,
                   const program::Runner& runner, std::ostream& err) {
  const std::string problem = system::WriteOutputFile(
      path, program::SetupTableLines(variables.setupTable) + runner.System().SetupText());
  if (!problem.empty()) {
    ReportError(err, kRunProgram, "cannot write ", path.string(), ": ", problem);
    return false;
  }
  return true;
}

// The files the run reads: the programs given, each library file loaded until now (not
// standard input nor the --call block), the setup and the variables file.
std::vector<system::RunFile> RunInputs(const RunCommandLine& options, const ProgramSet& programs) {
  std::vector<system::RunFile> inputs;
  for (const auto& file : options.files) {
    if (file != kStandardInputName) {
      inputs.push_back({file, "the program", {}});
    }
  }
  for (const std::string& name : FileNames(programs)) {
    const bool given = std::find(options.files.begin(), options.files.end(),
                                 std::filesystem::path(name)) != options.files.end();
    if (!name.empty() && !given && name != kStandardInput && name != kCallName) {
      inputs.push_back({name, "the library file", {}});
    }
  }
  if (options.setupFile) {
    inputs.push_back({*options.setupFile, "--setup", "setup"});
  }
  if (options.varsFile) {
    inputs.push_back({*options.varsFile, options.saveVars ? "--vars" : "--load", "vars"});
  }
  return inputs;
}

// The files the run writes: the variables file saves over itself, --setup-out may be
// the run's own setup file.
std::vector<system::RunFile> RunOutputs(const RunCommandLine& options) {
  std::vector<system::RunFile> outputs;
  if (options.varsFile && options.saveVars) {
    outputs.push_back({*options.varsFile, "--vars", "vars"});
  }
  if (options.dprntFile) {
    outputs.push_back({*options.dprntFile, "--dprnt", {}});
  }
  if (options.plotFile) {
    outputs.push_back({*options.plotFile, "--plot", {}});
  }
  if (options.setupOut) {
    outputs.push_back({*options.setupOut, "--setup-out", "setup"});
  }
  return outputs;
}

// An output named over an input or another output is a usage error, found before the
// first block and again after the last, once the library files a run loads on the way
// are known. The exit status.
int CheckOutputs(const RunCommandLine& options, const ProgramSet& programs, std::ostream& err) {
  const std::string clash =
      system::FindOutputClash(RunInputs(options, programs), RunOutputs(options));
  return clash.empty() ? kExitOk : UsageError(err, clash);
}

// The DPRNT file opened before the run, so that one that cannot be written stops it
// there; false when it cannot.
bool OpenPrintFile(const RunCommandLine& options, std::optional<system::OutputFile>& printFile,
                   std::ostream& err) {
  if (options.dprntFile) {
    printFile.emplace(*options.dprntFile);
    if (!printFile->IsOpen()) {
      ReportError(err, kRunProgram, "cannot write ", options.dprntFile->string(), ": ",
                  printFile->Problem());
      return false;
    }
  }
  return true;
}

bool CommitPrintFile(const RunCommandLine& options, system::OutputFile& printFile,
                     std::ostream& err) {
  const std::string problem = printFile.Commit();
  if (!problem.empty()) {
    ReportError(err, kRunProgram, "cannot write ", options.dprntFile->string(), ": ", problem);
  }
  return problem.empty();
}

// #3006's message: the program's own text, which a terminal must not obey.
bool IsStopMessage(const ProgramSet& programs, const StepResult& step) {
  return !step.output.empty() && step.block != program::kNone &&
         programs.BlockAt(step.block).kind == BlockKind::kStopMessage;
}

// Runs the blocks, drawing their moves on `toolpath` unless it is null; the run's last
// step, or the reason the output failed.
struct Ran {
  StepResult last;
  std::optional<std::string> failure;
};

Ran RunBlocks(const RunCommandLine& options, const ProgramSet& programs, program::Runner& runner,
              program::Toolpath* toolpath, RunOutput& output) {
  Ran ran;
  try {
    ran.last = runner.Run(options.maxBlocks, [&](const StepResult& step) {
      if (toolpath != nullptr && !step.moves.empty()) {
        const Block& block = programs.BlockAt(step.block);
        for (const program::Move& move : step.moves) {
          toolpath->Add(move, {block.file, block.line});
        }
      }
      if (IsStopMessage(programs, step)) {
        output.Block(EscapedControls(step.output));
      } else if (!step.output.empty()) {
        output.Block(step.output);
      }
      if (!step.print.empty()) {
        output.Print(step.print);
      }
      if (!step.warning.empty()) {
        output.Message() << Location(programs, step.block) << ": warning: " << step.warning << '\n';
      }
      if (options.trace && step.block != program::kNone) {
        const Block& block = programs.BlockAt(step.block);
        output.Message() << Location(programs, step.block) << ": "
                         << Trimmed(programs.Source(block)) << "  ->  " << TraceText(programs, step)
                         << '\n';
      }
    });
  } catch (const OutputFailed& failed) {
    ran.failure = failed.reason;
  }
  if (!ran.failure) {
    ran.failure = output.Finish();
  }
  return ran;
}

// What a run writes at its end: the plot, the setup it left and the commons it changed.
bool WriteEndOutputs(const RunCommandLine& options, const ProgramSet& programs,
                     const program::Runner& runner, const program::Toolpath& toolpath,
                     Variables& variables, std::ostream& err) {
  bool ok = true;
  if (options.plotFile) {
    if (const std::string problem = WritePlot(*options.plotFile, toolpath, FileNames(programs));
        !problem.empty()) {
      ReportError(err, kRunProgram, "cannot write ", options.plotFile->string(), ": ", problem);
      ok = false;
    }
  }
  if (options.setupOut) {
    ok = WriteSetupOut(*options.setupOut, variables, runner, err) && ok;
  }
  if (options.saveVars) {
    ok = SaveCommons(variables, err) && ok;
  }
  return ok;
}

}  // namespace

std::string WritePlot(const std::filesystem::path& path, const program::Toolpath& toolpath,
                      std::span<const std::string> fileNames) {
  return system::WriteOutputFile(path, [&](int fd) {
    int error = 0;
    program::WriteToolpathSvg(toolpath, fileNames, {}, [&](std::string_view piece) {
      error = system::WriteAll(fd, piece);
      return error == 0;
    });
    return error;
  });
}

int RunPrograms(const RunCommandLine& options, std::istream& in, std::ostream& out,
                std::ostream& err) {
  ProgramSet programs(program::LoadSettings{options.codeCalls});
  const Loaded loaded = Load(options, in, programs, err);
  if (loaded.start == program::kNone) {
    return loaded.exitStatus;
  }
  if (const int status = CheckOutputs(options, programs, err); status != kExitOk) {
    return status;
  }
  Variables variables;
  variables.values.KeepFullDoubles(options.run.controlArithmetic);
  if (const int status = PrepareVariables(options, variables, err); status != kExitOk) {
    return status;
  }
  std::optional<system::OutputFile> printFile;
  if (!OpenPrintFile(options, printFile, err)) {
    return kExitFailure;
  }
  program::RunOptions runOptions = options.run;
  runOptions.machine.presets = variables.presets;
  program::Runner runner(programs, variables.values, runOptions, loaded.start);
  program::Toolpath toolpath(options.plotPlane, options.run.machine.axes);
  RunOutput output(out, err, printFile ? &*printFile : nullptr,
                   options.dprntFile ? options.dprntFile->string() : "standard error");
  const Ran ran =
      RunBlocks(options, programs, runner, options.plotFile ? &toolpath : nullptr, output);
  if (ran.failure) {
    ReportError(err, kRunProgram, *ran.failure);
  } else if (ran.last.state == RunState::kAlarm) {
    err << Location(programs, ran.last.block) << ": alarm: " << EscapedControls(ran.last.alarm)
        << '\n';
  }
  if (const int status = CheckOutputs(options, programs, err); status != kExitOk) {
    return status;
  }
  bool ok = !ran.failure;
  if (printFile && output.PrintWritten()) {
    ok = CommitPrintFile(options, *printFile, err) && ok;
  }
  if (!WriteEndOutputs(options, programs, runner, toolpath, variables, err) || !ok) {
    return kExitFailure;
  }
  return ran.last.state == RunState::kAlarm ? kExitAlarm : kExitOk;
}

int RunMain(std::span<char* const> args, std::istream& in, std::ostream& out, std::ostream& err) {
  const ParsedRunCommandLine parsed = ParseRunCommandLine(args);
  if (!parsed.error.empty()) {
    return UsageError(err, parsed.error);
  }
  switch (parsed.commandLine.action) {
    case Action::kHelp:
      out << RunUsage() << RunHelp();
      return kExitOk;
    case Action::kVersion:
      out << VersionNotice(kRunProgram);
      return kExitOk;
    case Action::kRun:
      try {
        return RunPrograms(parsed.commandLine, in, out, err);
      } catch (const std::bad_alloc&) {
        ReportError(err, kRunProgram, "out of memory");
        return kExitFailure;
      }
  }
  return kExitUsage;
}

}  // namespace quelvar::cli
