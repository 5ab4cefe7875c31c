#include "program/block_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/number_text.h"
#include "program/concat.h"
#include "program/limits.h"

namespace quelvar::program {

namespace {

struct Argument {
  char letter;
  int variable;
};

// The first argument list of G65: the address of each argument and the local it sets.
constexpr Argument kArguments[] = {
    {'A', 1},  {'B', 2},  {'C', 3},  {'I', 4},  {'J', 5},  {'K', 6},  {'D', 7},
    {'E', 8},  {'F', 9},  {'H', 11}, {'M', 13}, {'Q', 17}, {'R', 18}, {'S', 19},
    {'T', 20}, {'U', 21}, {'V', 22}, {'W', 23}, {'X', 24}, {'Y', 25}, {'Z', 26},
};

// The codes that steer the run instead of being written out.
struct ControlCode {
  char letter;
  int code;
  BlockKind kind;
};

constexpr ControlCode kControlCodes[] = {
    {'G', 65, BlockKind::kMacroCall}, {'M', 98, BlockKind::kCall},
    {'M', 99, BlockKind::kReturn},    {'M', 30, BlockKind::kProgramEnd},
    {'M', 2, BlockKind::kProgramEnd},
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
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

// What a literal G or M word does to the run; kNc when it is written out.
BlockKind ControlOf(const Word& word, std::string_view literal) {
  if (word.value.kind != ValueKind::kLiteral) {
    return BlockKind::kNc;
  }
  const std::optional<std::int32_t> code = WholeNumber(literal.substr(1), kMaxProgramDigits);
  for (const ControlCode& row : kControlCodes) {
    if (code && row.letter == word.letter && row.code == *code) {
      return row.kind;
    }
  }
  return BlockKind::kNc;
}

}  // namespace

int ArgumentVariable(char letter) {
  for (const Argument& argument : kArguments) {
    if (argument.letter == letter) {
      return argument.variable;
    }
  }
  return 0;
}

TextRef BlockParser::Store(std::string_view text) {
  const TextRef ref{static_cast<std::uint32_t>(pool_.size()),
                    static_cast<std::uint32_t>(text.size())};
  pool_.append(text);
  return ref;
}

// Drops comments and blanks and upper-cases letters outside comments; keeps the first
// comment's text for #3000 and #3006. False for a "(" that is never closed.
bool BlockParser::Clean(std::string_view line) {
  clean_.resize(line.size());
  comment_.clear();
  bool seenComment = false;
  std::size_t size = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '(') {
      const std::size_t close = line.find(')', i + 1);
      if (close == std::string_view::npos) {
        return false;
      }
      if (!seenComment) {
        comment_ = line.substr(i + 1, close - i - 1);
        seenComment = true;
      }
      i = close;
    } else if (static_cast<unsigned char>(c) > ' ') {
      clean_[size++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  clean_.resize(size);
  return true;
}

ParsedLine BlockParser::Parse(std::string_view line) {
  ParsedLine parsed;
  if (!Clean(line)) {
    SetBad(parsed, "unclosed comment: \"(\" without \")\"");
    return parsed;
  }
  std::string_view body = clean_;
  if (body == "%") {
    parsed.kind = LineKind::kSkip;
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
    SetBad(parsed, isEnd ? "END needs 1, 2 or 3: END1" : "DO needs 1, 2 or 3: DO1", true);
    return;
  }
  block.loopNumber = static_cast<std::uint8_t>(body[0] - '0');
  if (isEnd) {
    block.kind = BlockKind::kEnd;
  } else {
    block.kind = block.condition.size > 0 ? BlockKind::kWhile : BlockKind::kDo;
  }
}

void BlockParser::ParseWords(std::string_view body, ParsedLine& parsed) {
  Block& block = parsed.block;
  block.kind = BlockKind::kNc;
  block.firstWord = static_cast<std::uint32_t>(words_.size());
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
      SetBad(parsed, read.error.empty() ? NoValue(letter) : read.error);
      break;
    }
    Word word{letter, read.value};
    word.value.text = Store(read.text);
    words_.push_back(word);
    pos = read.end;
  }
  block.wordCount = static_cast<std::uint32_t>(words_.size()) - block.firstWord;
  if (block.kind == BlockKind::kNc) {
    seenL_ = false;
    seenArguments_.clear();
    ClassifyControl(parsed);
  }
}

// A block holding G65, M98, M99, M30 or M02 steers the run: it may hold only what that
// code takes (P, L, the arguments of G65).
void BlockParser::ClassifyControl(ParsedLine& parsed) {
  const std::span<const Word> words =
      std::span<const Word>(words_).subspan(parsed.block.firstWord, parsed.block.wordCount);
  if (std::none_of(words.begin(), words.end(),
                   [](const Word& word) { return word.letter == 'G' || word.letter == 'M'; })) {
    return;
  }
  const BlockKind control = FindControl(words, parsed);
  if (control == BlockKind::kNc || parsed.block.kind == BlockKind::kBad) {
    return;
  }
  parsed.block.kind = control;
  for (const Word& word : words) {
    if (ControlOf(word, Literal(word)) != control && !ReadControlWord(word, control, parsed)) {
      return;
    }
  }
  const bool calls = control == BlockKind::kCall || control == BlockKind::kMacroCall;
  if (calls && parsed.block.number == kNone) {
    SetBad(parsed,
           Concat("a call needs the program number: P and 1 to ", kMaxProgramDigits, " digits"));
  }
}

std::string_view BlockParser::Literal(const Word& word) const {
  return std::string_view(pool_).substr(word.value.text.offset, word.value.text.size);
}

// In a G65 block every M is an argument (#13), so G65 is looked for first; kNc when the
// block holds none of the codes.
BlockKind BlockParser::FindControl(std::span<const Word> words, ParsedLine& parsed) const {
  if (std::any_of(words.begin(), words.end(), [this](const Word& word) {
        return ControlOf(word, Literal(word)) == BlockKind::kMacroCall;
      })) {
    return BlockKind::kMacroCall;
  }
  BlockKind control = BlockKind::kNc;
  for (const Word& word : words) {
    const BlockKind found = ControlOf(word, Literal(word));
    if (found != BlockKind::kNc && control != BlockKind::kNc) {
      SetBad(parsed, "one block can hold only one of M98, M99, M30 and M02");
      return BlockKind::kNc;
    }
    control = found == BlockKind::kNc ? control : found;
  }
  return control;
}

// P and L of a call, P of M99, an argument of G65; false after an alarm.
bool BlockParser::ReadControlWord(const Word& word, BlockKind control, ParsedLine& parsed) {
  Block& block = parsed.block;
  const bool calls = control == BlockKind::kCall || control == BlockKind::kMacroCall;
  const std::string_view digits =
      word.value.kind == ValueKind::kLiteral ? Literal(word).substr(1) : std::string_view();
  if (word.letter == 'P' && block.number == kNone && (calls || control == BlockKind::kReturn)) {
    const std::optional<std::int32_t> number =
        WholeNumber(digits, calls ? kMaxProgramDigits : kMaxLabelDigits);
    if (!number || *number == 0) {
      SetBad(parsed,
             calls
                 ? Concat("P needs a program number of 1 to ", kMaxProgramDigits, " digits")
                 : Concat("P of M99 needs a sequence number of 1 to ", kMaxLabelDigits, " digits"));
      return false;
    }
    block.number = *number;
    return true;
  }
  if (word.letter == 'L' && !seenL_ && calls) {
    seenL_ = true;
    const std::optional<std::int32_t> count = WholeNumber(digits, kMaxCountDigits);
    if (!count || *count < 1 || *count > kMaxCount) {
      SetBad(parsed, Concat("L needs a repeat count from 1 to ", kMaxCount));
      return false;
    }
    block.count = *count;
    return true;
  }
  if (control == BlockKind::kMacroCall && ArgumentVariable(word.letter) != 0 &&
      seenArguments_.find(word.letter) == std::string::npos) {
    seenArguments_ += word.letter;
    return true;
  }
  SetBad(parsed, Concat("address ", word.letter, " does not belong in this block"));
  return false;
}

}  // namespace quelvar::program
