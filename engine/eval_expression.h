// The expression engine: turns one input line into the text shown as its result.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quelvar {

class LineEvaluator;
class VarValues;

// A read that gave 0 where the value may not be what the user meant: a vacant variable
// taken as 0 by arithmetic, a function or an indirection, or a variable number above 999.
struct ReadWarning {
  enum class Kind : std::uint8_t { kVacant, kNoVariable };
  Kind kind = Kind::kVacant;
  std::int16_t variable = 0;
  friend bool operator==(const ReadWarning&, const ReadWarning&) = default;
};

// One calculator's engine: the ATAN option and the evaluator, working on a variable
// table that its owner hands in. Evaluating allocates nothing.
class EvalExpression {
 public:
  static constexpr int kTokenSlots = 101;       // a statement holds at most 100 tokens
  static constexpr int kMaxLineLength = 32767;  // characters, a signed 16-bit count
  // The result of a statement whose value is empty, and how every layer shows an empty
  // variable's value.
  static constexpr std::string_view kEmptyText = "<empty>";

  explicit EvalExpression(VarValues& varValues);
  ~EvalExpression();
  EvalExpression(const EvalExpression&) = delete;
  EvalExpression& operator=(const EvalExpression&) = delete;

  // Evaluates every statement of `line` (UTF-8) and returns the text of the last one:
  // a number's text, "<empty>", a message, or "" for an empty line. Never throws.
  std::string EvalStatement(std::string_view line);

  // What kind of text a statement's evaluation gave.
  enum class ResultKind { kNothing, kNumber, kEmpty, kMessage, kFailure };

  // The position is a 1-based character index (UTF-8 characters, counted as the line
  // length is) into the line as typed, blanks included. Where it points:
  // - "Invalid character in expression": the character that began the statement that
  //   could not be read ("=" of "=5", "A" of "5A").
  // - "Grouping Mismatch": the "]" that closes nothing, or the last "[" left open.
  // - "Expression Syntax Error" from reading: the "#" that no number, "#" or "[" follows;
  //   from reducing: the first character of the expression (of the statement, or of an
  //   assignment's value after its "="), as no single character is at fault.
  // - "Missing Operator": the "[" that follows a value without an operator.
  // - "Division by Zero", "MOD Division by Zero", "Sqr Operand Is Negative",
  //   "LN Operand Is Negative", "Invalid Variable Number", "ATAN Format Error": the first
  //   character of the operator or function that found it ("/" of "1/0", "S" of "SQRT[",
  //   "A" of the "ATAN" whose form is wrong, "#" of the indirection).
  // - The assignment messages: the "=" of the assignment.
  // - Run-time failures: the first character of the token being read (a number too large
  //   for a double, the 101st token) or applied (the operator or function that failed);
  //   for a line of more than 32,767 characters, its 32,768th character.
  struct StatementResult {
    std::string_view text;  // exactly the text EvalStatement returns; valid until the next call
    ResultKind kind = ResultKind::kNothing;  // kNothing only for a line that normalises to ""
    double value = 0;                        // kNumber: the value whose standard text `text` is
    int position = 0;  // kMessage / kFailure: see above; 0 when no position applies
    // The variables the line set or emptied, each once, in ascending order; with a
    // message, those of the assignments carried out before it. Valid until the next call.
    std::span<const std::int16_t> assigned;
    // With WarnReads set: the reads of the line's statements that gave 0, each once, in
    // the order first met; at most kMaxReadWarnings. Valid until the next call.
    std::span<const ReadWarning> warnings;
  };
  static constexpr int kMaxReadWarnings = 32;

  // The same evaluation as EvalStatement, with the kind of outcome and where it stopped.
  // Never throws.
  StatementResult Evaluate(std::string_view line);

  // The Fanuc two-argument ATAN format: ATAN[a]/[b] is the full-circle angle.
  bool FanucAtan = true;
  // The control's arithmetic: halves rounded away from zero wherever a value is rounded
  // to a whole number, and ASIN and ACOS defined at 1 and -1. (That a stored value keeps
  // the full double is the variable table's setting: VarValues::KeepFullDoubles.)
  bool ControlArithmetic = false;
  // Whether Evaluate lists the reads that gave 0 (StatementResult::warnings).
  bool WarnReads = false;

 private:
  std::unique_ptr<LineEvaluator> lineEvaluator_;
};

// The warnings as one line of text: "#3 vacant, read as 0; #5001 is no macro variable,
// read as 0"; "" for none.
std::string ReadWarningsText(std::span<const ReadWarning> warnings);

}  // namespace quelvar
