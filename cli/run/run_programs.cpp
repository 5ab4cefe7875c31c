#include "cli/run/run_programs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/exit_status.h"
#include "cli/output_buffer.h"
#include "cli/report.h"
#include "cli/run/run_trace.h"
#include "program/cycle_time.h"
#include "program/limits.h"
#include "program/program.h"
#include "program/run_request.h"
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
using program::NamedText;
using program::PrepareError;
using program::PrepareFault;
using program::ProgramSet;
using program::RunRequest;
using program::RunState;
using program::StepResult;

constexpr std::string_view kRunProgram = "quelvar-run";
constexpr std::string_view kCallName = "--call";
constexpr std::string_view kSetName = "--set";
constexpr std::string_view kStandardInput = "standard input";

int UsageError(std::ostream& err, std::string_view error) {
  ReportUsageError(err, kRunProgram, error, RunUsage());
  return kExitUsage;
}

// The reason of the failure that errno holds, or a plain one when the stream left none.
std::string ErrnoReason(int error) {
  return error != 0 ? std::strerror(error) : "the system gave no reason";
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

// The program files by name, standard input by its text; the exit status.
int GatherPrograms(const RunCommandLine& options, std::istream& in, RunRequest& request,
                   std::ostream& err) {
  for (const auto& file : options.files) {
    if (file != kStandardInputName) {
      request.programs.push_back({file.string(), std::nullopt});
      continue;
    }
    std::string text;
    errno = 0;
    if (!ReadInput(in, text)) {
      ReportError(err, kRunProgram, kStandardInput, ": cannot read: ", ErrnoReason(errno));
      return kExitFailure;
    }
    request.programs.push_back({std::string(kStandardInput), std::move(text)});
  }
  return kExitOk;
}

// The variables file, which takes the commons the run hands back before it is saved.
struct VariablesFile {
  std::optional<VarFileSession> session;
  VarValues table;  // as it was loaded
};

int LoadVariablesFile(const RunCommandLine& options, VariablesFile& variables, std::ostream& err) {
  variables.session.emplace(
      *options.varsFile, options.saveVars ? VarFileUse::kLockedRun : VarFileUse::kRead,
      [&err](const std::string& text) { ReportError(err, kRunProgram, text); });
  std::error_code ignored;
  if (!options.saveVars && !std::filesystem::exists(*options.varsFile, ignored)) {
    ReportError(err, kRunProgram, "cannot read variables: ", options.varsFile->string(),
                ": no such file");
    return kExitFailure;
  }
  variables.table.KeepFullDoubles(options.run.controlArithmetic);
  const LoadResult result = variables.session->Load(variables.table);
  if (!result.ok) {
    ReportError(err, kRunProgram, "cannot read variables: ", result.error);
    return kExitFailure;
  }
  return kExitOk;
}

// What the command line asks the run to start from; the exit status.
int GatherRequest(const RunCommandLine& options, std::istream& in, VariablesFile& variables,
                  RunRequest& request, std::ostream& err) {
  if (const int status = GatherPrograms(options, in, request, err); status != kExitOk) {
    return status;
  }
  if (options.varsFile) {
    if (const int status = LoadVariablesFile(options, variables, err); status != kExitOk) {
      return status;
    }
    request.variables = variables.table;
  }
  if (options.setupFile) {
    NamedText& setup = request.setup.emplace(NamedText{options.setupFile->string(), {}});
    if (const auto problem = program::ReadSetupFile(*options.setupFile, setup.text)) {
      ReportError(err, kRunProgram, *problem);
      return kExitFailure;
    }
  }
  if (options.call) {
    request.call = NamedText{std::string(kCallName), *options.call};
  }
  request.libraries = options.libraries;
  request.codeCalls = options.codeCalls;
  request.startValues = options.sets;
  request.startValuesName = kSetName;
  request.options = options.run;
  request.maxBlocks = options.maxBlocks;
  return kExitOk;
}

// Why the run could not start, with its exit status: an unreadable file or a wrong setup
// is a failure, a broken structure an alarm, a wrong --call or --set a usage error.
int ReportPrepareError(std::ostream& err, const PrepareError& error) {
  switch (error.fault) {
    case PrepareFault::kUnreadable:
    case PrepareFault::kSetup:
      ReportError(err, kRunProgram, error.text);
      return kExitFailure;
    case PrepareFault::kStructure:
      err << error.text << '\n';
      return kExitAlarm;
    case PrepareFault::kRequest:
      return UsageError(err, error.text);
  }
  return kExitFailure;
}

// The commons the run set or emptied, over the file as it was loaded.
bool SaveCommons(const program::RunSession& session, VariablesFile& variables, std::ostream& err) {
  for (const program::CommonValue& common : session.HandBack()) {
    variables.table.Set(common.number, common.value);
  }
  return ReportSave(err, kRunProgram, variables.session->Save(variables.table));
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
bool WriteSetupOut(const std::filesystem::path& path, const std::optional<NamedText>& setup,
                   const program::Runner& machine, std::ostream& err) {
  const std::string tableLines =
      setup ? program::SetupTableLines(program::ParseSetup(setup->text).entries) : std::string();
  const std::string problem =
      system::WriteOutputFile(path, tableLines + machine.System().SetupText());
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
  // A set, so a run of many files does not compare every name with every other.
  const std::set<std::filesystem::path> givenFiles(options.files.begin(), options.files.end());
  for (const std::string& name : FileNames(programs)) {
    const bool given = givenFiles.contains(std::filesystem::path(name));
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

// Runs the blocks, drawing their moves on `toolpath` and timing them on `cycleTime`
// unless null; the run's last step, or the reason the output failed.
struct Ran {
  StepResult last;
  std::optional<std::string> failure;
};

struct MoveSinks {
  program::Toolpath* toolpath = nullptr;
  program::CycleTime* cycleTime = nullptr;
};

// The tool's moves, and while cutter compensation is on the programmed path beside them.
void AddMoves(const ProgramSet& programs, const StepResult& step, const MoveSinks& sinks) {
  const Block& block = programs.BlockAt(step.block);
  for (const program::Move& move : step.moves) {
    if (sinks.toolpath != nullptr) {
      sinks.toolpath->Add(move, {block.file, block.line});
    }
    if (sinks.cycleTime != nullptr) {
      sinks.cycleTime->Add(move);
    }
  }
  if (sinks.toolpath != nullptr) {
    for (const program::Move& move : step.programmedMoves) {
      sinks.toolpath->AddProgrammed(move, {block.file, block.line});
    }
  }
}

Ran RunBlocks(const RunCommandLine& options, program::RunSession& session, const MoveSinks& sinks,
              RunOutput& output) {
  const ProgramSet& programs = session.Programs();
  Ran ran;
  try {
    ran.last = session.RunToEnd([&](const StepResult& step) {
      if (!step.moves.empty() || !step.programmedMoves.empty()) {
        AddMoves(programs, step, sinks);
      }
      if (IsStopMessage(programs, step)) {
        output.Block(EscapedControls(step.output));
      } else if (!step.output.empty()) {
        output.Block(step.output);
      }
      if (step.print) {
        output.Print(*step.print);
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

// The time of the blocks run, after an alarm those up to it; the feeds the control would
// not move are named, as they are not in the sum.
void ReportCycleTime(const program::CycleTime& cycleTime, std::ostream& err) {
  err << program::CycleTimeLine(cycleTime.Parts()) << '\n';
  if (const std::uint64_t untimed = cycleTime.UntimedFeeds(); untimed != 0) {
    err << "cycle time leaves out " << untimed
        << " feed move(s) with no feed rate: F0, or per revolution with the spindle at S0\n";
  }
}

// What a run writes at its end: the plot, the setup it left and the commons it changed.
bool WriteEndOutputs(const RunCommandLine& options, const program::RunSession& session,
                     const std::optional<NamedText>& setup, const program::Toolpath& toolpath,
                     VariablesFile& variables, std::ostream& err) {
  bool ok = true;
  if (options.plotFile) {
    const std::string problem =
        WritePlot(*options.plotFile, toolpath, FileNames(session.Programs()),
                  program::PlotProjection::Of(options.plotView));
    if (!problem.empty()) {
      ReportError(err, kRunProgram, "cannot write ", options.plotFile->string(), ": ", problem);
      ok = false;
    }
  }
  if (options.setupOut) {
    ok = WriteSetupOut(*options.setupOut, setup, session.Machine(), err) && ok;
  }
  if (options.saveVars) {
    ok = SaveCommons(session, variables, err) && ok;
  }
  return ok;
}

}  // namespace

std::string WritePlot(const std::filesystem::path& path, const program::Toolpath& toolpath,
                      std::span<const std::string> fileNames,
                      const program::PlotProjection& projection) {
  program::ToolpathSvgOptions page;
  page.projection = projection;
  return system::WriteOutputFile(path, [&](int fd) {
    int error = 0;
    program::WriteToolpathSvg(toolpath, fileNames, page, [&](std::string_view piece) {
      error = system::WriteAll(fd, piece);
      return error == 0;
    });
    return error;
  });
}

int RunPrograms(const RunCommandLine& options, std::istream& in, std::ostream& out,
                std::ostream& err) {
  // The files named are checked before any is read; the library's, once it is loaded.
  if (const int status = CheckOutputs(options, ProgramSet(), err); status != kExitOk) {
    return status;
  }
  VariablesFile variables;
  RunRequest request;
  if (const int status = GatherRequest(options, in, variables, request, err); status != kExitOk) {
    return status;
  }
  const std::optional<NamedText> setup = request.setup;
  const program::PreparedRun prepared = program::PrepareRun(std::move(request));
  if (prepared.error) {
    return ReportPrepareError(err, *prepared.error);
  }
  program::RunSession& session = *prepared.session;
  if (const int status = CheckOutputs(options, session.Programs(), err); status != kExitOk) {
    return status;
  }
  std::optional<system::OutputFile> printFile;
  if (!OpenPrintFile(options, printFile, err)) {
    return kExitFailure;
  }
  program::Toolpath toolpath(options.run.machine.axes);
  RunOutput output(out, err, printFile ? &*printFile : nullptr,
                   options.dprntFile ? options.dprntFile->string() : "standard error");
  program::CycleTime cycleTime(options.cycleTime, options.run.machine.axes);
  const MoveSinks sinks{options.plotFile ? &toolpath : nullptr,
                        options.time ? &cycleTime : nullptr};
  const Ran ran = RunBlocks(options, session, sinks, output);
  const ProgramSet& programs = session.Programs();
  if (ran.failure) {
    ReportError(err, kRunProgram, *ran.failure);
  } else if (ran.last.state == RunState::kAlarm) {
    err << Location(programs, ran.last.block) << ": alarm: " << EscapedControls(ran.last.alarm)
        << '\n';
  }
  if (options.time) {
    ReportCycleTime(cycleTime, err);
  }
  if (const int status = CheckOutputs(options, programs, err); status != kExitOk) {
    return status;
  }
  bool ok = !ran.failure;
  if (printFile && output.PrintWritten()) {
    ok = CommitPrintFile(options, *printFile, err) && ok;
  }
  if (!WriteEndOutputs(options, session, setup, toolpath, variables, err) || !ok) {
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
