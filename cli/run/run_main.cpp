// quelvar-run: runs custom-macro programs and writes the NC blocks the control would
// execute, with the calculator's engine for every expression.

#include <cstdio>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/run/run_options.h"
#include "engine/eval_expression.h"
#include "program/program.h"
#include "program/runner.h"
#include "quelvar/version.h"
#include "vars/var_file.h"

namespace {

using quelvar::VarValues;
using quelvar::cli::RunOptions;
using quelvar::program::Block;
using quelvar::program::BlockKind;
using quelvar::program::LoadError;
using quelvar::program::ProgramSet;
using quelvar::program::RunState;
using quelvar::program::StepResult;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitAlarm = 3;

constexpr std::string_view kProgram = "quelvar-run";
constexpr std::string_view kCallName = "--call";
constexpr const char* kCallNeeds = "needs one G65 or M98 block, as in --call 'G65 P9010 A1 B2'";
constexpr std::size_t kFlushSize = std::size_t{1} << 16;

// Standard output through one buffer, written in large pieces.
class Output {
 public:
  ~Output() { Flush(); }
  void Line(std::string_view text) {
    buffer_.append(text);
    buffer_ += '\n';
    if (buffer_.size() >= kFlushSize) {
      Flush();
    }
  }
  bool Flush() {
    ok_ = ok_ && std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) == buffer_.size();
    buffer_.clear();
    return ok_ && std::fflush(stdout) == 0;
  }

 private:
  std::string buffer_;
  bool ok_ = true;
};

int UsageError(std::string_view error) {
  std::cerr << kProgram << ": " << error << '\n'
            << quelvar::cli::RunUsage() << "Try 'quelvar-run --help' for more information.\n";
  return kExitUsage;
}

// An unreadable file is a failure; a broken structure is an alarm, as an editor can find it.
int ReportLoadError(const LoadError& error) {
  if (error.unreadable) {
    std::cerr << kProgram << ": " << error.file << ": " << error.text << '\n';
    return kExitFailure;
  }
  std::cerr << error.file << ':' << error.line << ": alarm: " << error.text << '\n';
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
  std::int32_t start = quelvar::program::kNone;
  int exitStatus = kExitOk;
};

Loaded Load(const RunOptions& options, ProgramSet& programs) {
  for (const auto& file : options.files) {
    if (const auto error = programs.AddFile(file)) {
      return {quelvar::program::kNone, ReportLoadError(*error)};
    }
  }
  Loaded loaded{programs.MainProgram(), kExitOk};
  if (options.call) {
    const std::int32_t before = programs.ProgramCount();
    const auto error = programs.AddText(std::string(kCallName), *options.call);
    const std::string problem = error ? error->text : CallProblem(programs, before);
    if (!problem.empty()) {
      return {quelvar::program::kNone, UsageError("--call '" + *options.call + "': " + problem)};
    }
    loaded.start = before;
  } else if (loaded.start == quelvar::program::kNone) {
    std::cerr << options.files.front().string() << ": alarm: the file holds no program\n";
    return {quelvar::program::kNone, kExitAlarm};
  }
  if (const auto error = programs.AddFromLibrary(options.libraries)) {
    return {quelvar::program::kNone, ReportLoadError(*error)};
  }
  return loaded;
}

// The variables the run starts from: the file, then each --set as the calculator would
// evaluate it. The exit status when one of them fails.
int PrepareVariables(const RunOptions& options, VarValues& varValues,
                     std::optional<quelvar::VarFileSession>& varFile) {
  if (options.varsFile) {
    varFile.emplace(*options.varsFile);
    std::error_code ignored;
    if (!options.saveVars && !std::filesystem::exists(*options.varsFile, ignored)) {
      std::cerr << kProgram << ": cannot read variables: " << options.varsFile->string()
                << ": no such file\n";
      return kExitFailure;
    }
    const quelvar::LoadResult result = varFile->Load(varValues);
    if (!result.ok) {
      std::cerr << kProgram << ": cannot read variables: " << result.error << '\n';
      return kExitFailure;
    }
  }
  quelvar::EvalExpression engine(varValues);
  engine.FanucAtan = options.fanucAtan;
  for (const std::string& set : options.sets) {
    const auto result = engine.Evaluate(set);
    using Kind = quelvar::EvalExpression::ResultKind;
    if (set.find('=') == std::string::npos ||
        (result.kind != Kind::kNumber && result.kind != Kind::kEmpty)) {
      return UsageError("--set '" + set + "': " +
                        (result.kind == Kind::kNumber || result.kind == Kind::kEmpty
                             ? std::string("not an assignment #i=expression")
                             : std::string(result.text)));
    }
  }
  return kExitOk;
}

int Run(const RunOptions& options) {
  ProgramSet programs;
  const Loaded loaded = Load(options, programs);
  if (loaded.start == quelvar::program::kNone) {
    return loaded.exitStatus;
  }
  VarValues varValues;
  std::optional<quelvar::VarFileSession> varFile;
  if (const int status = PrepareVariables(options, varValues, varFile); status != kExitOk) {
    return status;
  }
  quelvar::program::Runner runner(programs, varValues, {options.blockDelete, options.fanucAtan},
                                  loaded.start);
  Output output;
  const StepResult last = runner.Run(options.maxBlocks, [&](const StepResult& step) {
    if (!step.output.empty()) {
      output.Line(step.output);
    }
    if (options.trace && step.block != quelvar::program::kNone) {
      const Block& block = programs.BlockAt(step.block);
      output.Flush();
      std::cerr << Location(programs, block) << ": " << Trimmed(programs.Source(block)) << "  ->  "
                << runner.Describe(step) << '\n';
    }
  });
  bool ok = output.Flush();
  if (!ok) {
    std::cerr << kProgram << ": cannot write standard output\n";
  }
  if (last.state == RunState::kAlarm) {
    const std::string where = last.block == quelvar::program::kNone
                                  ? std::string(kProgram)
                                  : Location(programs, programs.BlockAt(last.block));
    std::cerr << where << ": alarm: " << last.alarm << '\n';
  }
  if (options.saveVars) {
    runner.LeaveCalls();
    // Only what this run set or emptied goes over the file's current content, so a
    // window or another run holding the same file keeps its values.
    const quelvar::SaveOutcome saved = varFile->Save(varValues);
    if (!saved.ok) {
      std::cerr << kProgram << ": cannot save variables: " << saved.error << '\n';
      ok = false;
    } else if (saved.setAside) {
      std::cerr << kProgram << ": " << saved.error << "; the variables were saved to "
                << saved.savedTo.string() << " instead\n";
      ok = false;
    }
  }
  if (!ok) {
    return kExitFailure;
  }
  return last.state == RunState::kAlarm ? kExitAlarm : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc > 0 ? argc : 0));
  const auto parsed = quelvar::cli::ParseRunOptions(args.subspan(args.empty() ? 0 : 1));
  if (!parsed.error.empty()) {
    return UsageError(parsed.error);
  }
  switch (parsed.options.action) {
    case quelvar::cli::RunAction::kHelp:
      std::cout << quelvar::cli::RunUsage() << quelvar::cli::RunHelp();
      return kExitOk;
    case quelvar::cli::RunAction::kVersion:
      std::cout << kProgram << ' ' << quelvar::kVersionText << '\n';
      return kExitOk;
    case quelvar::cli::RunAction::kRun:
      return Run(parsed.options);
  }
  return kExitUsage;
}
