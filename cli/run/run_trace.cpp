#include "cli/run/run_trace.h"

#include <string_view>

#include "engine/eval_expression.h"
#include "engine/number_text.h"
#include "program/concat.h"

namespace quelvar::cli {
namespace {

using program::Block;
using program::BlockKind;
using program::CallKind;
using program::Concat;
using program::ProgramSet;
using program::RunState;
using program::StepResult;

constexpr std::string_view kEmptyText = EvalExpression::kEmptyText;

// A value an argument gave, as a control shows it: with a decimal point ("10.", "-2.5").
std::string StoredText(const MacroValue& value) {
  if (value.empty) {
    return std::string(kEmptyText);
  }
  std::string text(NumberText(value.number).View());
  if (text.find_first_of(".E") == std::string::npos) {
    text += '.';
  }
  return text;
}

// "call O9010, 2 times: #24=10. #18=50."
std::string CallText(const program::StepCall& call) {
  std::string text = Concat("call ", program::ProgramName(call.program));
  if (call.count > 1) {
    text += Concat(", ", call.count, " times");
  }
  for (const program::CallArgument& argument : call.arguments) {
    text += Concat(&argument == call.arguments.data() ? ": #" : " #", argument.variable, "=",
                   StoredText(argument.value));
  }
  return text;
}

// The words written, and the G66 macro the move called.
std::string NcText(const StepResult& step) {
  const std::string_view words = step.output.empty() ? "no words left" : step.output;
  return step.call.kind == CallKind::kAfterMove ? Concat(words, "; ", CallText(step.call), " (G66)")
                                                : std::string(words);
}

std::string CallBlockText(const StepResult& step) {
  if (step.call.kind == CallKind::kNone || step.call.kind == CallKind::kAfterMove) {
    return NcText(step);  // inside the program a code called, the code is an ordinary one
  }
  const std::string call = CallText(step.call);
  return step.output.empty() ? call : Concat(step.output, "; ", call);
}

std::string ChangesText(const StepResult& step) {
  std::string text;
  for (const program::VarChange& change : step.changes) {
    text += Concat(text.empty() ? "#" : " #", change.number, "=",
                   change.text.empty() ? kEmptyText : change.text);
  }
  return text.empty() ? "no variable changed" : text;
}

std::string ReturnText(const ProgramSet& programs, const Block& block, const StepResult& step) {
  if (step.state == RunState::kEnded) {
    return "end of the main program";
  }
  const bool repeat = step.jumpTo == programs.ProgramAt(block.program).first;
  return Concat("return to line ", programs.BlockAt(step.jumpTo).line, repeat ? " (repeat)" : "");
}

// The blocks that steer the run: conditions, jumps and loops.
std::string FlowText(const ProgramSet& programs, const Block& block, const StepResult& step) {
  const std::string_view condition = programs.Text(block.condition);
  const int loop = block.loopNumber;
  switch (block.kind) {
    case BlockKind::kGoto:
      return step.condition == 0
                 ? Concat("IF ", condition, " false, GOTO not taken")
                 : Concat("GOTO ", programs.Text(programs.BlockAt(step.jumpTo).labelText),
                          " taken");
    case BlockKind::kWhile:
      return Concat("WHILE ", condition, " DO", loop, step.condition == 1 ? " true" : " false");
    case BlockKind::kDo:
      return Concat("DO", loop);
    case BlockKind::kEnd:
      return Concat("END", loop, ": back to line ", programs.BlockAt(block.partner).line);
    default:
      return step.condition == 0 ? Concat("IF ", condition, " false") : std::string();
  }
}

std::string BlockText(const ProgramSet& programs, const Block& block, const StepResult& step) {
  switch (block.kind) {
    case BlockKind::kEmpty:
      return "nothing";
    case BlockKind::kNc:
      return NcText(step);
    case BlockKind::kAssign:
      return step.condition == 0 ? FlowText(programs, block, step) : ChangesText(step);
    case BlockKind::kAlarm:
    case BlockKind::kStopMessage:
      return step.condition == 0 ? FlowText(programs, block, step) : std::string(step.output);
    case BlockKind::kCall:
    case BlockKind::kMacroCall:
      return CallBlockText(step);
    case BlockKind::kModalCall:
      return Concat("modal ", CallText(step.call));
    case BlockKind::kModalCallEnd:
      return step.output.empty() ? "modal call ended" : Concat(step.output, "; modal call ended");
    case BlockKind::kPrintOpen:
      return "print output opened";
    case BlockKind::kPrint:
      return Concat("DPRNT: ", step.print.value_or(""));
    case BlockKind::kPrintClose:
      return "print output closed";
    case BlockKind::kReturn:
      return ReturnText(programs, block, step);
    case BlockKind::kProgramEnd:
      return "end of the run";
    case BlockKind::kBad:
      return "";
    default:
      return FlowText(programs, block, step);
  }
}

}  // namespace

std::string TraceText(const ProgramSet& programs, const StepResult& step) {
  if (step.block == program::kNone) {
    return step.state == RunState::kEnded ? "end of the main program" : "";
  }
  if (step.skipped) {
    return "skipped (block delete)";
  }
  if (step.state == RunState::kAlarm) {
    return Concat("alarm: ", step.alarm);
  }
  return BlockText(programs, programs.BlockAt(step.block), step);
}

}  // namespace quelvar::cli
