#include "program/block_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/number_text.h"
#include "engine/numbers.h"
#include "program/concat.h"
#include "program/limits.h"

namespace quelvar::program {

namespace {

// The codes that steer the run instead of being written out. `byP` codes call the program
// their P names.
struct ControlCode {
  char letter;
  int code;
  BlockKind kind;
  bool byP;
};

constexpr ControlCode kControlCodes[] = {
    {'G', 65, BlockKind::kMacroCall, true},     {'G', 66, BlockKind::kModalCall, true},
    {'G', 67, BlockKind::kModalCallEnd, false}, {'M', 98, BlockKind::kCall, true},
    {'M', 99, BlockKind::kReturn, false},       {'M', 30, BlockKind::kProgramEnd, false},
    {'M', 2, BlockKind::kProgramEnd, false},
};

bool IsLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

std::size_t CountDigits(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && IsDigit(text[end])) {
    ++end;
  }
  return end - from;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && CountDigits(text, 0) == text.size();
}

// Digits only, at most `maxDigits` of them, read as a whole number.
std::optional<std::int32_t> WholeNumber(std::string_view digits, std::size_t maxDigits) {
  if (!AllDigits(digits) || digits.size() > maxDigits) {
    return std::nullopt;
  }
  std::int32_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
  }
  return value;
}

// The index of the "]" that closes the "[" at `open`, or npos.
std::size_t ClosingBracket(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '[') {
      ++depth;
    } else if (text[i] == ']' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// A character for a message: itself in quotes, or its code when it would not show (a
// control character, or one byte of a longer UTF-8 character).
std::string Shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte > ' ' && byte < 0x7F) {
    return Concat("\"", c, "\"");
  }
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(byte));
  return Concat("byte ", std::string_view(code));
}

void SetBad(ParsedLine& parsed, std::string error, bool structural = false) {
  parsed.block.kind = BlockKind::kBad;
  parsed.error = std::move(error);
  parsed.structural = structural;
}

// A value as the controls write it after an address or GOTO: a number, #i, #[..], [..],
// or -#i, -#[..], -[..]. `start` is where the word begins (its letter, if any).
struct ValueRead {
  bool ok = false;
  WordValue value;
  std::string_view text;  // the literal word as written, or what the engine evaluates
  std::size_t end = 0;
  std::string error;
};

ValueRead ReadValue(std::string_view text, std::size_t start, std::size_t pos) {
  ValueRead read;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::size_t valueStart = pos;
  if (pos < text.size() && (IsDigit(text[pos]) || text[pos] == '.')) {
    const std::size_t whole = CountDigits(text, pos);
    pos += whole;
    std::size_t fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
      fraction = CountDigits(text, pos + 1);
      pos += 1 + fraction;
    }
    read.ok = whole + fraction > 0;
    read.value.kind = ValueKind::kLiteral;
    read.text = text.substr(start, pos - start);
  } else if (pos + 1 < text.size() && text[pos] == '#' && IsDigit(text[pos + 1])) {
    pos += 1 + CountDigits(text, pos + 1);
    read.ok = true;
    read.value.kind = ValueKind::kVariable;
    read.text = text.substr(valueStart, pos - valueStart);
  } else if (pos < text.size() && (text[pos] == '[' || text.substr(pos, 2) == "#[")) {
    const std::size_t open = text[pos] == '[' ? pos : pos + 1;
    const std::size_t close = ClosingBracket(text, open);
    if (close == std::string_view::npos) {
      read.error = "\"[\" without \"]\"";
      return read;
    }
    pos = close + 1;
    read.ok = true;
    read.value.kind = ValueKind::kExpression;
    read.text = text.substr(valueStart, pos - valueStart);
  }
  read.value.negate = negative && read.value.kind != ValueKind::kLiteral;
  read.end = pos;
  return read;
}

std::string NoValue(char letter) {
  return Concat("address ", letter, " has no value");
}

// What is wrong with the text of DPRNT, or "": it holds printable characters and values
// #i[ab], a and b one digit each.
std::string PrintTextError(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '#') {
      const std::size_t digits = CountDigits(text, i + 1);
      const std::size_t format = i + 1 + digits;
      if (digits == 0 || text.substr(format, 1) != "[" || format + 3 >= text.size() ||
          !IsDigit(text[format + 1]) || !IsDigit(text[format + 2]) || text[format + 3] != ']') {
        return Concat("a value is written #i[ab] (a integer digits, b decimals): \"",
                      text.substr(i, std::min<std::size_t>(format + 4, text.size()) - i), "\"");
      }
      i = format + 3;
    } else if (c == '[' || c == ']' || static_cast<unsigned char>(c) >= 0x7F) {
      return Concat("unexpected ", Shown(c), " in the text");
    }
  }
  return "";
}

}  // namespace

TextRef BlockParser::Store(std::string_view text) {
  const TextRef ref{static_cast<std::uint32_t>(pool_.size()),
                    static_cast<std::uint32_t>(text.size())};
  pool_.append(text);
  return ref;
}

// Drops comments and blanks and upper-cases letters outside comments; keeps the first
// comment's text for #3000 and #3006. A comment ends at the first ")", so a "(" inside
// one is text, and the ")" meant to close an outer comment is left over: it is noted in
// `strayClose_` and dropped. An error text for a comment that is never closed.
std::string BlockParser::Clean(std::string_view line) {
  clean_.resize(line.size());
  comment_.clear();
  strayClose_ = false;
  bool seenComment = false;
  std::size_t size = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '(') {
      const std::size_t close = line.find(')', i + 1);
      if (close == std::string_view::npos) {
        return "unclosed comment: \"(\" without \")\"";
      }
      if (!seenComment) {
        comment_ = line.substr(i + 1, close - i - 1);
        seenComment = true;
      }
      i = close;
    } else if (c == ')') {
      strayClose_ = true;
    } else if (static_cast<unsigned char>(c) > ' ') {
      clean_[size++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  clean_.resize(size);
  return "";
}

ParsedLine BlockParser::Parse(std::string_view line, std::size_t room) {
  room_ = room;
  ParsedLine parsed;
  if (std::string error = Clean(line); !error.empty()) {
    SetBad(parsed, std::move(error));
    return parsed;
  }
  std::string_view body = clean_;
  if (body == "%") {
    parsed.kind = LineKind::kTapeEnd;
    return parsed;
  }
  if (strayClose_) {
    // On a program number line the program's start is lost, so the load stops.
    SetBad(parsed, "\")\" without \"(\": comments do not nest, the first \")\" ends one",
           body.starts_with('O') || body.starts_with("/O"));
    return parsed;
  }
  if (body.ends_with(';')) {  // the end-of-block sign as controls print it
    body.remove_suffix(1);
  }
  if (body.starts_with('/')) {
    parsed.block.blockDelete = true;
    body.remove_prefix(1);
  }
  if (body.starts_with('O')) {
    const std::optional<std::int32_t> number = WholeNumber(body.substr(1), kMaxProgramDigits);
    if (!number || *number == 0 || parsed.block.blockDelete) {
      SetBad(parsed,
             Concat("a program number is O and 1 to ", kMaxProgramDigits,
                    " digits, alone in its block"),
             true);
    } else {
      parsed.kind = LineKind::kProgramStart;
      parsed.programNumber = *number;
    }
    return parsed;
  }
  if (body.size() > 1 && body[0] == 'N' && IsDigit(body[1])) {
    const std::size_t digits = CountDigits(body, 1);
    if (digits > kMaxLabelDigits || body.substr(1 + digits).starts_with('.')) {
      SetBad(parsed, Concat("a sequence number is N and 1 to ", kMaxLabelDigits, " digits"));
      return parsed;
    }
    parsed.block.labelText = Store(body.substr(0, 1 + digits));
    parsed.block.label = *WholeNumber(body.substr(1, digits), kMaxLabelDigits);
    body.remove_prefix(1 + digits);
  }
  ParseBody(body, parsed);
  return parsed;
}

void BlockParser::ParseBody(std::string_view body, ParsedLine& parsed) {
  if (body.empty()) {
    parsed.block.kind = parsed.block.label == kNone ? BlockKind::kEmpty : BlockKind::kNc;
  } else if (body.starts_with('#')) {
    ParseAssignment(body, parsed);
  } else if (body.starts_with("GOTO")) {
    ParseGoto(body.substr(4), parsed);
  } else if (body.starts_with("IF")) {
    ParseIf(body.substr(2), parsed);
  } else if (body.starts_with("WHILE") || body.starts_with("DO") || body.starts_with("END")) {
    ParseLoop(body, parsed);
  } else if (body.starts_with("POPEN") || body.starts_with("PCLOS") || body.starts_with("DPRNT") ||
             body.starts_with("BPRNT")) {
    ParsePrint(body, parsed);
  } else {
    ParseWords(body, parsed);
  }
}

// #i=expression goes to the engine whole; #3000 and #3006 take their text from the comment.
void BlockParser::ParseAssignment(std::string_view body, ParsedLine& parsed) {
  Block& block = parsed.block;
  if (body.starts_with("#3000=") || body.starts_with("#3006=")) {
    block.kind = body[4] == '0' ? BlockKind::kAlarm : BlockKind::kStopMessage;
    block.statement = Store(body.substr(6));
    block.message = Store(comment_);
    if (block.statement.size == 0) {
      SetBad(parsed, Concat(body.substr(0, 6), " needs a value"));
    }
    return;
  }
  const std::size_t equals = body.find('=');
  if (equals == std::string_view::npos) {
    SetBad(parsed, "a macro statement here must be an assignment #i=expression");
    return;
  }
  block.kind = BlockKind::kAssign;
  block.statement = Store(body);
  // One plain target: the runner reports its new value without comparing the table.
  const std::optional<std::int32_t> target = WholeNumber(body.substr(1, equals - 1), 3);
  if (target && *target >= 1 && body.find('=', equals + 1) == std::string_view::npos) {
    block.number = *target;
  }
}

void BlockParser::ParseGoto(std::string_view rest, ParsedLine& parsed) {
  const ValueRead read = ReadValue(rest, 0, 0);
  if (!read.ok || rest.starts_with('-') || rest.starts_with('+')) {
    SetBad(parsed, "GOTO needs a sequence number, #i or [expression]");
    return;
  }
  if (read.end < rest.size()) {
    SetBad(parsed, Concat("unexpected ", Shown(rest[read.end]), " after the GOTO target"));
    return;
  }
  Block& block = parsed.block;
  block.kind = BlockKind::kGoto;
  block.target = read.value;
  block.target.text = Store(read.text);
  if (read.value.kind == ValueKind::kLiteral) {
    // Rounded as the calculator's ROUND rounds: halves to even.
    const double value = std::nearbyint(TextToNumber(read.text).value_or(0));
    if (!(value >= 1 && value <= kMaxLabel)) {
      SetBad(parsed, Concat("GOTO needs a sequence number from 1 to ", kMaxLabel));
      return;
    }
    block.number = static_cast<std::int32_t>(value);
  }
}

void BlockParser::ParseIf(std::string_view rest, ParsedLine& parsed) {
  const std::size_t close =
      rest.starts_with('[') ? ClosingBracket(rest, 0) : std::string_view::npos;
  if (close == std::string_view::npos) {
    SetBad(parsed, "IF needs a condition in brackets: IF [..] GOTO n or IF [..] THEN #i=..");
    return;
  }
  const TextRef condition = Store(rest.substr(0, close + 1));
  rest.remove_prefix(close + 1);
  if (rest.starts_with("GOTO")) {
    ParseGoto(rest.substr(4), parsed);
  } else if (rest.starts_with("THEN#")) {
    ParseAssignment(rest.substr(4), parsed);
  } else {
    SetBad(parsed, "IF [..] must be followed by GOTO n or THEN #i=..");
  }
  parsed.block.condition = condition;
}

// WHILE [..] DOm, DOm and ENDm: errors here break the loop structure.
void BlockParser::ParseLoop(std::string_view body, ParsedLine& parsed) {
  Block& block = parsed.block;
  if (body.starts_with("WHILE")) {
    body.remove_prefix(5);
    const std::size_t close =
        body.starts_with('[') ? ClosingBracket(body, 0) : std::string_view::npos;
    if (close == std::string_view::npos || !body.substr(close + 1).starts_with("DO")) {
      SetBad(parsed, "a loop starts WHILE [condition] DOm", true);
      return;
    }
    block.condition = Store(body.substr(0, close + 1));
    body.remove_prefix(close + 1);
  }
  const bool isEnd = body.starts_with("END");
  body.remove_prefix(isEnd ? 3 : 2);
  if (body.size() != 1 || body[0] < '1' || body[0] > '3') {
    const std::string_view word = isEnd ? "END" : "DO";
    SetBad(parsed,
           body.empty() ? Concat(word, " without a loop number: loops are numbered 1, 2 and 3")
                        : Concat(word, body, ": loops are numbered 1, 2 and 3"),
           true);
    return;
  }
  block.loopNumber = static_cast<std::uint8_t>(body[0] - '0');
  if (isEnd) {
    block.kind = BlockKind::kEnd;
  } else {
    block.kind = block.condition.size > 0 ? BlockKind::kWhile : BlockKind::kDo;
  }
}

// POPEN, PCLOS, DPRNT[..] and BPRNT[..], which write the program's own report.
void BlockParser::ParsePrint(std::string_view body, ParsedLine& parsed) {
  Block& block = parsed.block;
  const std::string_view name = body.substr(0, 5);
  if (name == "POPEN" || name == "PCLOS") {
    if (body.size() > name.size()) {
      SetBad(parsed, Concat(name, " stands alone in its block"));
      return;
    }
    block.kind = name == "POPEN" ? BlockKind::kPrintOpen : BlockKind::kPrintClose;
    return;
  }
  const std::string_view rest = body.substr(5);
  if (!rest.starts_with('[') || ClosingBracket(rest, 0) != rest.size() - 1) {
    SetBad(parsed, Concat(name, " needs its text in brackets, alone in its block: ", name, "[..]"));
    return;
  }
  if (name == "BPRNT") {
    SetBad(parsed, "BPRNT is not supported: binary output cannot be written (DPRNT writes text)");
    return;
  }
  const std::string_view text = rest.substr(1, rest.size() - 2);
  if (std::string error = PrintTextError(text); !error.empty()) {
    SetBad(parsed, Concat("DPRNT: ", error));
    return;
  }
  block.kind = BlockKind::kPrint;
  block.statement = Store(text);
}

void BlockParser::ParseWords(std::string_view body, ParsedLine& parsed) {
  Block& block = parsed.block;
  block.kind = BlockKind::kNc;
  block.firstWord = static_cast<std::uint32_t>(words_.size());
  const std::size_t poolBefore = pool_.size();
  std::size_t pos = 0;
  while (pos < body.size()) {
    const char letter = body[pos];
    if (!IsLetter(letter)) {
      SetBad(parsed, Concat("unexpected ", Shown(letter), " in the block"));
      break;
    }
    if (letter == 'N' || letter == 'O') {
      SetBad(parsed, Concat("\"", letter, "\"",
                            letter == 'N' ? " may only start a block"
                                          : " may only stand alone: O and a number"));
      break;
    }
    const ValueRead read = ReadValue(body, pos, pos + 1);
    if (!read.ok) {
      const bool junk = pos + 1 < body.size() && !IsLetter(body[pos + 1]) &&
                        std::string_view("+-#[.").find(body[pos + 1]) == std::string_view::npos;
      SetBad(parsed, !read.error.empty() ? read.error
                     : junk ? Concat("unexpected ", Shown(body[pos + 1]), " after address ", letter)
                            : NoValue(letter));
      break;
    }
    Word word{letter, WordRole::kNc, 0, read.value};
    word.value.text = Store(read.text);
    const std::size_t lineBytes =
        (words_.size() + 1 - block.firstWord) * sizeof(Word) + (pool_.size() - poolBefore);
    if (lineBytes > room_) {
      parsed.overRoom = true;  // the loader refuses the file, with the bound
      SetBad(parsed, "the line takes more memory than is left");
      break;
    }
    PushWord(word);
    pos = read.end;
  }
  block.wordCount = static_cast<std::uint32_t>(words_.size()) - block.firstWord;
  if (block.kind == BlockKind::kNc) {
    ClassifyControl(parsed);
  }
}

// Grows the word list no further than the line's room allows.
void BlockParser::PushWord(const Word& word) {
  if (words_.size() == words_.capacity()) {
    const std::size_t most = words_.size() + room_ / sizeof(Word) + 1;
    words_.reserve(std::min(std::max<std::size_t>(words_.capacity() * 2, 64), most));
  }
  words_.push_back(word);
}

// What makes a block steer the run instead of being written out.
struct BlockParser::Control {
  BlockKind kind = BlockKind::kNc;
  const Word* word = nullptr;     // the code that does it
  bool byP = false;               // it calls the program its P names
  std::int32_t codeCall = kNone;  // a code set to call: its index among the code calls
  // T with an M code that calls like M98 (T5 M06): the M's word and call, made second.
  const Word* thenWord = nullptr;
  std::int32_t thenCodeCall = kNone;
};

std::string_view BlockParser::Literal(const Word& word) const {
  return std::string_view(pool_).substr(word.value.text.offset, word.value.text.size);
}

// What a word does to the run: a literal G or M of the control codes or the code calls,
// or any T when T codes call.
BlockParser::Control BlockParser::ControlOf(const Word& word) const {
  for (std::size_t i = 0; i < codeCalls_.size(); ++i) {
    if (codeCalls_[i].letter == 'T' && word.letter == 'T') {
      return Control{codeCalls_[i].kind, &word, false, static_cast<std::int32_t>(i)};
    }
  }
  if (word.value.kind != ValueKind::kLiteral || (word.letter != 'G' && word.letter != 'M')) {
    return Control{};
  }
  const std::optional<std::int32_t> code = WholeNumber(Literal(word).substr(1), kMaxProgramDigits);
  if (!code) {
    return Control{};
  }
  for (const ControlCode& row : kControlCodes) {
    if (row.letter == word.letter && row.code == *code) {
      return Control{row.kind, &word, row.byP, kNone};
    }
  }
  for (std::size_t i = 0; i < codeCalls_.size(); ++i) {
    if (codeCalls_[i].letter == word.letter && codeCalls_[i].code == *code) {
      return Control{codeCalls_[i].kind, &word, false, static_cast<std::int32_t>(i)};
    }
  }
  return Control{};
}

// A block with G65 or G66 is that call, and all its other words are its P, L and
// arguments (an M among them is #13). Otherwise a block holds one code that steers the
// run at most; a T that calls counts only when no other code does, but for an M code
// that calls like M98 (T5 M06): then the T's program runs first and the M's after it,
// as the control orders them.
BlockParser::Control BlockParser::FindControl(std::span<Word> words, ParsedLine& parsed) const {
  Control macro;
  Control other;
  Control tCall;
  for (const Word& word : words) {
    const Control control = ControlOf(word);
    if (control.kind == BlockKind::kNc) {
      continue;
    }
    if (control.codeCall != kNone && word.letter == 'T') {
      tCall = tCall.word ? tCall : control;
      continue;
    }
    Control& slot = control.byP && control.kind != BlockKind::kCall ? macro : other;
    if (slot.word) {
      const auto flow = [](const Control& c) {
        return c.codeCall == kNone && c.word->letter == 'M';
      };
      SetBad(parsed,
             flow(slot) && flow(control)
                 ? std::string("one block can hold only one of M98, M99, M30 and M02")
                 : Concat(Literal(*slot.word), " and ", Literal(word), " cannot share a block"));
      return Control{};
    }
    slot = control;
  }
  if (!macro.word && tCall.word && other.codeCall != kNone && other.kind == BlockKind::kCall) {
    tCall.thenWord = other.word;
    tCall.thenCodeCall = other.codeCall;
    return tCall;
  }
  return macro.word ? macro : other.word ? other : tCall;
}

// A block holding a code that steers the run may hold only what that code takes: P, L
// and the arguments of a macro call; NC words with M98, G67, M99 (and its P), M30 and
// M02, which the control executes before it calls, returns or ends.
void BlockParser::ClassifyControl(ParsedLine& parsed) {
  Block& block = parsed.block;
  const std::span<Word> words = std::span<Word>(words_).subspan(block.firstWord, block.wordCount);
  const Control control = FindControl(words, parsed);
  if (control.kind == BlockKind::kNc) {
    return;
  }
  block.kind = control.kind;
  block.codeCall = control.codeCall;
  if (control.codeCall != kNone) {
    block.number = codeCalls_[static_cast<std::size_t>(control.codeCall)].program;
  }
  block.thenCodeCall = control.thenCodeCall;
  seenL_ = false;
  withL_ = std::any_of(words.begin(), words.end(), [](const Word& w) { return w.letter == 'L'; });
  arguments_ = ArgumentAssignment();
  for (Word& word : words) {
    if (&word == control.word || &word == control.thenWord) {
      word.role = WordRole::kCallCode;
    } else if (!ReadCallWord(word, control, parsed)) {
      return;
    }
  }
  if (control.byP && block.programValue.text.size == 0) {
    SetBad(parsed,
           Concat("a call needs the program number: P and 1 to ", kMaxProgramDigits, " digits"));
  }
}

// One word of a block that steers the run besides its code; false after an alarm.
bool BlockParser::ReadCallWord(Word& word, const Control& control, ParsedLine& parsed) {
  Block& block = parsed.block;
  const bool macro = control.kind == BlockKind::kMacroCall || control.kind == BlockKind::kModalCall;
  if (control.byP && word.letter == 'P' && block.programValue.text.size == 0) {
    return ReadProgram(word, control, parsed);
  }
  if (control.byP && word.letter == 'L' && !seenL_) {
    seenL_ = true;
    word.role = WordRole::kCount;
    block.countValue = word.value;
    if (word.value.kind == ValueKind::kLiteral) {
      const std::optional<std::int32_t> count =
          WholeNumber(Literal(word).substr(1), kMaxCountDigits);
      if (!count || *count < 1 || *count > kMaxCount) {
        SetBad(parsed, Concat("L needs a repeat count from 1 to ", kMaxCount));
        return false;
      }
      block.count = *count;
    }
    return true;
  }
  if (macro && word.letter == 'G' && control.codeCall == kNone) {
    // The control takes every word of the block as an argument, and G is none: a move
    // goes in a block of its own before the call.
    SetBad(parsed, Concat(Literal(word), " cannot share a block with ", Literal(*control.word),
                          ": a macro call makes no move (its X, Y, Z are arguments)"));
    return false;
  }
  if (macro) {
    return ReadArgument(word, parsed);
  }
  if (control.kind == BlockKind::kReturn && word.letter == 'P' && block.number == kNone) {
    return ReadReturnWord(word, parsed);
  }
  const bool ncWords = control.kind == BlockKind::kCall ||
                       control.kind == BlockKind::kModalCallEnd ||
                       control.kind == BlockKind::kReturn || control.kind == BlockKind::kProgramEnd;
  const bool repeated = (control.byP && (word.letter == 'P' || word.letter == 'L')) ||
                        (control.word->letter == 'T' && word.letter == 'T');
  if (ncWords && !repeated) {
    return true;
  }
  SetBad(parsed, Concat("address ", word.letter, " does not belong in this block"));
  return false;
}

// P of M98, G65 or G66. M98 also takes the older form with the repeat count before the
// program's four digits (P32001: O2001 three times) when the block holds no L; with an
// L, P is the program number alone.
bool BlockParser::ReadProgram(Word& word, const Control& control, ParsedLine& parsed) {
  Block& block = parsed.block;
  block.programValue = word.value;
  word.role = WordRole::kProgram;
  if (word.value.kind != ValueKind::kLiteral) {
    return true;
  }
  const std::string_view digits = Literal(word).substr(1);
  const bool countInP = control.kind == BlockKind::kCall && !withL_ && AllDigits(digits) &&
                        digits.size() > kMaxProgramDigits &&
                        digits.size() <= kMaxProgramDigits + kMaxCountDigits;
  const std::size_t countDigits = countInP ? digits.size() - kMaxProgramDigits : 0;
  const std::optional<std::int32_t> number =
      WholeNumber(digits.substr(countDigits), kMaxProgramDigits);
  if (!number || *number == 0) {
    const bool withCount = control.kind == BlockKind::kCall && !withL_;
    SetBad(parsed, Concat("P needs a program number of 1 to ", kMaxProgramDigits, " digits",
                          withCount ? Concat(", after at most ", kMaxCountDigits,
                                             " digits of repeat count (P32001)")
                          : control.kind == BlockKind::kCall
                              ? std::string(" (with L in the block, P holds no repeat count)")
                              : std::string()));
    return false;
  }
  block.number = *number;
  if (countInP) {
    // Leading zeros are no count: P02001 calls O2001 once.
    block.count = std::max(1, *WholeNumber(digits.substr(0, countDigits), kMaxCountDigits));
  }
  return true;
}

// An argument of G65, G66 or a macro called by code, with the local variable it sets.
bool BlockParser::ReadArgument(Word& word, ParsedLine& parsed) {
  const ArgumentTarget target = arguments_.Next(word.letter);
  if (!target.alarm.empty()) {
    SetBad(parsed, target.alarm);
    return false;
  }
  word.role = WordRole::kArgument;
  word.variable = static_cast<std::uint8_t>(target.variable);
  return true;
}

// P of M99: the label to return to.
bool BlockParser::ReadReturnWord(Word& word, ParsedLine& parsed) {
  word.role = WordRole::kProgram;
  const std::string_view digits =
      word.value.kind == ValueKind::kLiteral ? Literal(word).substr(1) : std::string_view();
  const std::optional<std::int32_t> number = WholeNumber(digits, kMaxLabelDigits);
  if (!number || *number == 0) {
    SetBad(parsed, Concat("P of M99 needs a sequence number of 1 to ", kMaxLabelDigits, " digits"));
    return false;
  }
  parsed.block.number = *number;
  return true;
}

}  // namespace quelvar::program
