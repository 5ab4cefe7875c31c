#include "program/run_request.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <string_view>
#include <utility>

#include "engine/eval_expression.h"
#include "program/concat.h"
#include "program/nc_state.h"
#include "program/system_variables.h"

namespace quelvar::program {
namespace {

using Kind = EvalExpression::ResultKind;

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  const std::size_t last = text.find_last_not_of(" \t");
  return first == std::string_view::npos ? std::string_view()
                                         : text.substr(first, last - first + 1);
}

// An unreadable file is a failure of its own; a broken structure is an alarm at its line,
// worded as an editor can find it.
PrepareError FromLoadError(const LoadError& error) {
  if (error.unreadable) {
    return {PrepareFault::kUnreadable, Concat(error.file, ": ", error.text), error.file, 0};
  }
  return {PrepareFault::kStructure, Concat(error.file, ':', error.line, ": alarm: ", error.text),
          error.file, error.line};
}

// What keeps the program added for the call from being one call block; "" when it is one.
std::string CallProblem(const ProgramSet& programs, std::int32_t index, std::string_view name) {
  const std::string needs =
      Concat("needs one G65 or M98 block, as in ", name, " 'G65 P9010 A1 B2'");
  const bool oneBlock = programs.ProgramCount() == index + 1 &&
                        programs.ProgramAt(index).end == programs.ProgramAt(index).first + 1;
  if (!oneBlock) {
    return needs;
  }
  const Block& block = programs.BlockAt(programs.ProgramAt(index).first);
  if (block.kind == BlockKind::kBad) {
    return std::string(programs.Text(block.message));
  }
  const bool calls = block.kind == BlockKind::kCall || block.kind == BlockKind::kMacroCall;
  return calls ? "" : needs;
}

// The program the run starts with: the call's, or the main program.
struct Loaded {
  std::int32_t start = kNone;
  std::optional<PrepareError> error;
};

Loaded AddCall(const NamedText& call, ProgramSet& programs) {
  const std::int32_t index = programs.ProgramCount();
  const auto error = programs.AddText(call.name, call.text);
  const std::string problem = error ? error->text : CallProblem(programs, index, call.name);
  if (!problem.empty()) {
    return {kNone, PrepareError{PrepareFault::kRequest,
                                Concat(call.name, " '", call.text, "': ", problem), "", 0}};
  }
  return {index, std::nullopt};
}

Loaded LoadPrograms(const RunRequest& request, ProgramSet& programs) {
  for (const ProgramSource& source : request.programs) {
    const auto error =
        source.text ? programs.AddText(source.name, *source.text) : programs.AddFile(source.name);
    if (error) {
      return {kNone, FromLoadError(*error)};
    }
  }
  Loaded loaded{programs.MainProgram(), std::nullopt};
  if (request.call) {
    loaded = AddCall(*request.call, programs);
  } else if (loaded.start == kNone) {
    const std::string text = request.programs.empty() ? std::string("alarm: no program to run")
                                                      : request.programs.front().name +
                                                            ": alarm: the file holds no program";
    return {kNone, PrepareError{PrepareFault::kStructure, text, "", 0}};
  }
  if (loaded.error) {
    return loaded;
  }
  if (const auto error = programs.AddFromLibrary(request.libraries)) {
    return {kNone, FromLoadError(*error)};
  }
  return loaded;
}

// Tries the values given to the machine before the run on a machine of their own, so a
// wrong one is found where it was written, not as an alarm of the first block.
class PresetCheck {
 public:
  explicit PresetCheck(const MachineSettings& machine) {
    // Axes the machine refuses are the first step's alarm; the check keeps its own.
    (void)nc_.SetAxes(machine.axes);
  }
  std::optional<std::string> Problem(const SetupEntry& entry) {
    return system_.Preset(entry.number, entry.value.value_or(0));
  }

 private:
  NcState nc_;
  SystemVariables system_{nc_};
};

// The setup's lines: variables of the table into it, system variables to the machine.
std::optional<PrepareError> ApplySetup(const NamedText& setup, PresetCheck& check, VarValues& table,
                                       std::vector<SetupEntry>& presets) {
  const SetupFile parsed = ParseSetup(setup.text);
  if (!parsed.error.empty()) {
    return PrepareError{PrepareFault::kSetup, Concat(setup.name, ": ", parsed.error), "", 0};
  }
  for (const SetupEntry& entry : parsed.entries) {
    if (VarValues::IsVariableNumber(entry.number)) {
      table.Set(entry.number, MacroValue{entry.value.value_or(0), !entry.value});
    } else if (const auto problem = check.Problem(entry)) {
      return PrepareError{PrepareFault::kSetup, Concat(setup.name, ':', entry.line, ": ", *problem),
                          "", 0};
    } else {
      presets.push_back(entry);
    }
  }
  return std::nullopt;
}

// The system variable a start value assigns ("#5221=-100."), or 0 when it assigns none;
// `expression` then holds what it is given.
int SystemVariableSet(std::string_view assignment, std::string_view& expression) {
  const std::size_t equals = assignment.find('=');
  const std::string_view target = Trimmed(assignment.substr(0, equals));
  if (equals == std::string_view::npos || !target.starts_with('#')) {
    return 0;
  }
  int number = 0;
  const auto [end, error] =
      std::from_chars(target.data() + 1, target.data() + target.size(), number);
  if (error != std::errc() || end != target.data() + target.size() ||
      number < SystemVariables::kFirst) {
    return 0;
  }
  expression = assignment.substr(equals + 1);
  return number;
}

// One start value as the calculator carries it out; a system variable's value goes to
// the machine. The reason when it cannot be carried out.
std::optional<std::string> ApplyStartValue(EvalExpression& engine, std::string_view assignment,
                                           PresetCheck& check, std::vector<SetupEntry>& presets) {
  std::string_view expression;
  const int system = SystemVariableSet(assignment, expression);
  const auto result = engine.Evaluate(system != 0 ? expression : assignment);
  const bool valued = result.kind == Kind::kNumber || result.kind == Kind::kEmpty;
  if (!valued) {
    return std::string(result.text);
  }
  if (system == 0) {
    if (assignment.find('=') == std::string_view::npos) {
      return "not an assignment #i=expression";
    }
    return std::nullopt;
  }
  const SetupEntry entry{system,
                         result.kind == Kind::kNumber ? std::optional(result.value) : std::nullopt};
  if (auto problem = check.Problem(entry)) {
    return problem;
  }
  presets.push_back(entry);
  return std::nullopt;
}

std::optional<PrepareError> ApplyStartValues(const RunRequest& request, PresetCheck& check,
                                             VarValues& table, std::vector<SetupEntry>& presets) {
  EvalExpression engine(table);
  engine.FanucAtan = request.options.fanucAtan;
  engine.ControlArithmetic = request.options.controlArithmetic;
  for (const std::string& assignment : request.startValues) {
    if (const auto problem = ApplyStartValue(engine, assignment, check, presets)) {
      return PrepareError{PrepareFault::kRequest,
                          Concat(request.startValuesName, " '", assignment, "': ", *problem), "",
                          0};
    }
  }
  return std::nullopt;
}

// The table as the run starts with it: a control clears the main program's locals, and
// from here on every value set or emptied is one the run hands back.
void StartTable(VarValues& table, bool controlArithmetic) {
  table.KeepFullDoubles(controlArithmetic || table.KeepsFullDoubles());
  table.ForgetChanges();
  for (int number = VarValues::kFirst; number < RunSession::kFirstCommon; ++number) {
    table.SetEmpty(number);
  }
}

}  // namespace

PreparedRun PrepareRun(RunRequest request) {
  ProgramSet programs(LoadSettings{std::move(request.codeCalls)});
  const Loaded loaded = LoadPrograms(request, programs);
  if (loaded.error) {
    return {nullptr, loaded.error};
  }
  VarValues& table = request.variables;
  StartTable(table, request.options.controlArithmetic);
  PresetCheck check(request.options.machine);
  std::vector<SetupEntry> presets;
  std::optional<PrepareError> error;
  if (request.setup) {
    error = ApplySetup(*request.setup, check, table, presets);
  }
  if (!error) {
    error = ApplyStartValues(request, check, table, presets);
  }
  if (error) {
    return {nullptr, std::move(error)};
  }
  request.options.machine.presets = std::move(presets);
  return {
      std::unique_ptr<RunSession>(new RunSession(std::move(programs), std::move(table),
                                                 request.options, loaded.start, request.maxBlocks)),
      std::nullopt};
}

std::optional<std::string> ReadSetupFile(const std::filesystem::path& path, std::string& text) {
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  text.assign(kMaxSetupBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (!file.is_open() || file.bad()) {
    const int error = errno;
    return Concat("cannot read setup ", path.string(), ": ",
                  error != 0 ? std::strerror(error) : "the system gave no reason");
  }
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kMaxSetupBytes) {
    return Concat("cannot read setup ", path.string(), ": larger than ", kMaxSetupBytes >> 20,
                  " MiB");
  }
  return std::nullopt;
}

}  // namespace quelvar::program
