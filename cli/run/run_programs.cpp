#include "cli/run/run_programs.h"

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "cli/exit_status.h"
#include "cli/output_buffer.h"
#include "cli/report.h"
#include "engine/eval_expression.h"
#include "program/program.h"
#include "program/runner.h"
#include "quelvar/version.h"
#include "vars/var_file.h"

namespace quelvar::cli {

namespace {

using program::Block;
using program::BlockKind;
using program::LoadError;
using program::ProgramSet;
using program::RunState;
using program::StepResult;

constexpr std::string_view kRunProgram = "quelvar-run";
constexpr std::string_view kCallName = "--call";
constexpr const char* kCallNeeds = "needs one G65 or M98 block, as in --call 'G65 P9010 A1 B2'";

int UsageError(std::ostream& err, std::string_view error) {
  ReportUsageError(err, kRunProgram, error, RunUsage());
  return kExitUsage;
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

std::string Location(const ProgramSet& programs, const Block& block) {
  return programs.FileName(block) + ":" + std::to_string(block.line);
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

// Loads the files, the --call block and the library; the program to start with, or the
// exit status when the load fails.
struct Loaded {
  std::int32_t start = program::kNone;
  int exitStatus = kExitOk;
};

Loaded Load(const RunCommandLine& options, ProgramSet& programs, std::ostream& err) {
  for (const auto& file : options.files) {
    if (const auto error = programs.AddFile(file)) {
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
    err << options.files.front().string() << ": alarm: the file holds no program\n";
    return {program::kNone, kExitAlarm};
  }
  if (const auto error = programs.AddFromLibrary(options.libraries)) {
    return {program::kNone, ReportLoadError(err, *error)};
  }
  return loaded;
}

// The variables the run starts from: the file, then each --set as the calculator would
// evaluate it. The exit status when one of them fails.
int PrepareVariables(const RunCommandLine& options, VarValues& varValues,
                     std::optional<VarFileSession>& varFile, std::ostream& err) {
  if (options.varsFile) {
    varFile.emplace(*options.varsFile,
                    options.saveVars ? VarFileUse::kLockedRun : VarFileUse::kRead,
                    [&err](const std::string& text) { ReportError(err, kRunProgram, text); });
    std::error_code ignored;
    if (!options.saveVars && !std::filesystem::exists(*options.varsFile, ignored)) {
      ReportError(err, kRunProgram, "cannot read variables: ", options.varsFile->string(),
                  ": no such file");
      return kExitFailure;
    }
    const LoadResult result = varFile->Load(varValues);
    if (!result.ok) {
      ReportError(err, kRunProgram, "cannot read variables: ", result.error);
      return kExitFailure;
    }
  }
  EvalExpression engine(varValues);
  engine.FanucAtan = options.fanucAtan;
  for (const std::string& set : options.sets) {
    const auto result = engine.Evaluate(set);
    using Kind = EvalExpression::ResultKind;
    if (set.find('=') == std::string::npos ||
        (result.kind != Kind::kNumber && result.kind != Kind::kEmpty)) {
      return UsageError(err, "--set '" + set + "': " +
                                 (result.kind == Kind::kNumber || result.kind == Kind::kEmpty
                                      ? std::string("not an assignment #i=expression")
                                      : std::string(result.text)));
    }
  }
  return kExitOk;
}

}  // namespace

int RunPrograms(const RunCommandLine& options, std::ostream& out, std::ostream& err) {
  ProgramSet programs;
  const Loaded loaded = Load(options, programs, err);
  if (loaded.start == program::kNone) {
    return loaded.exitStatus;
  }
  VarValues varValues;
  std::optional<VarFileSession> varFile;
  if (const int status = PrepareVariables(options, varValues, varFile, err); status != kExitOk) {
    return status;
  }
  program::RunOptions runOptions;
  runOptions.blockDelete = options.blockDelete;
  runOptions.fanucAtan = options.fanucAtan;
  program::Runner runner(programs, varValues, runOptions, loaded.start);
  OutputBuffer output(out);
  const StepResult last = runner.Run(options.maxBlocks, [&](const StepResult& step) {
    if (!step.output.empty()) {
      output.Line(step.output);
    }
    if (options.trace && step.block != program::kNone) {
      const Block& block = programs.BlockAt(step.block);
      output.Flush();
      err << Location(programs, block) << ": " << Trimmed(programs.Source(block)) << "  ->  "
          << runner.Describe(step) << '\n';
    }
  });
  bool ok = output.Flush();
  if (!ok) {
    ReportError(err, kRunProgram, "cannot write standard output");
  }
  if (last.state == RunState::kAlarm) {
    const std::string where = last.block == program::kNone
                                  ? std::string(kRunProgram)
                                  : Location(programs, programs.BlockAt(last.block));
    err << where << ": alarm: " << last.alarm << '\n';
  }
  if (options.saveVars) {
    runner.LeaveCalls();
    // Only what this run set or emptied goes over the file's current content, so a
    // window or another run holding the same file keeps its values.
    ok = ReportSave(err, kRunProgram, varFile->Save(varValues)) && ok;
  }
  if (!ok) {
    return kExitFailure;
  }
  return last.state == RunState::kAlarm ? kExitAlarm : kExitOk;
}

int RunMain(std::span<char* const> args, std::ostream& out, std::ostream& err) {
  const ParsedRunCommandLine parsed = ParseRunCommandLine(args);
  if (!parsed.error.empty()) {
    return UsageError(err, parsed.error);
  }
  switch (parsed.commandLine.action) {
    case Action::kHelp:
      out << RunUsage() << RunHelp();
      return kExitOk;
    case Action::kVersion:
      out << kRunProgram << ' ' << kVersionText << '\n';
      return kExitOk;
    case Action::kRun:
      return RunPrograms(parsed.commandLine, out, err);
  }
  return kExitUsage;
}

}  // namespace quelvar::cli
