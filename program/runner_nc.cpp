// The runner's NC words: each computed, rounded as the control holds it, executed by the
// machine and written out as the control would write the block.
#include <cmath>

#include "engine/number_text.h"
#include "program/call_arguments.h"
#include "program/concat.h"
#include "program/runner.h"

namespace quelvar::program {

// The block's NC words through the NC state, then written out. In a call block only its
// NC words (and the G code of G65, G66 or G67, for its modal group) reach the NC state,
// and only the NC words are written. False after an alarm.
bool Runner::ExecuteNc(std::int32_t current, bool callBlock) {
  const Block& block = programs_.BlockAt(current);
  if (block.label != kNone) {
    nc_.Record('N', block.label);
  }
  if (!ReadNcWords(block, callBlock)) {
    return false;
  }
  const bool inch = nc_.InchFor(ncWords_);
  if (!options_.exactWords && !RoundNcWords(inch)) {
    return false;
  }
  const NcBlockResult result = nc_.Execute(ncWords_);
  if (!result.alarm.empty()) {
    Alarm(result.alarm);
    return false;
  }
  if (result.skipUnsignalled && options_.warn) {
    Warn("G31 reached its end point without a skip signal: #5061 up read the end point");
  }
  step_.moves = nc_.Moves();
  step_.programmedMoves = nc_.ProgrammedMoves();
  WriteNcWords(block, inch, callBlock);
  moved_ = result.motion;
  return true;
}

// Evaluates the words. In exact mode a computed word keeps the calculator's text, which
// `text` then holds (in exactTexts_).
bool Runner::ReadNcWords(const Block& block, bool callBlock) {
  ncWords_.clear();
  exactTexts_.clear();
  exactEnds_.clear();
  moved_ = false;
  for (const Word& word : programs_.Words(block)) {
    const bool written = !callBlock || word.role == WordRole::kNc;
    const bool gOfCall =
        word.role == WordRole::kCallCode && word.letter == 'G' && block.codeCall == kNone;
    if (!written && !gOfCall) {
      continue;
    }
    if (word.value.kind == ValueKind::kLiteral) {
      const std::string_view text = programs_.Text(word.value.text);
      const std::optional<double> value = ReadDecimal(text.substr(1));
      if (!value) {
        Alarm(Concat("the value of ", text, " cannot be read"));
        return false;
      }
      ncWords_.push_back({word.letter, *value, true, written ? text : std::string_view()});
      continue;
    }
    Value value;
    if (!EvaluateWord(word.value, value)) {
      return false;
    }
    if (value.empty) {
      if (options_.warn) {
        WarnWordLeftOut(word);
      }
      continue;  // the control ignores an address whose value is empty
    }
    ncWords_.push_back({word.letter, value.number, false, {}});
    if (options_.exactWords) {
      exactTexts_ += word.letter;
      exactTexts_ += word.value.negate ? NumberText(value.number).View() : value.text;
      exactEnds_.push_back(exactTexts_.size());
    }
  }
  std::size_t start = 0;
  auto end = exactEnds_.begin();
  for (NcWord& word : ncWords_) {
    if (!word.literal && end != exactEnds_.end()) {
      word.text = std::string_view(exactTexts_).substr(start, *end - start);
      start = *end++;
    }
  }
  return true;
}

// A word whose value is vacant is no word: the block runs without it, which in a macro is
// mostly an argument the call left out (G01 Z#26 F#9 becomes G01).
void Runner::WarnWordLeftOut(const Word& word) {
  const std::string_view text = programs_.Text(word.value.text);
  const std::string written = Concat(word.letter, word.value.negate ? "-" : "", text);
  const std::optional<double> number =
      text.size() > 1 && text.front() == '#' ? ReadDecimal(text.substr(1)) : std::nullopt;
  if (!number || *number != std::floor(*number)) {
    Warn(Concat(written, " is left out: its value is vacant"));
    return;
  }
  const char argument = CallDepth(true) > 0 && *number <= kLocalCount
                            ? ArgumentLetter(static_cast<int>(*number))
                            : '\0';
  Warn(Concat(written, " is left out: ", text, " is vacant",
              argument != 0 ? Concat(" (argument ", argument, " not given)") : std::string()));
}

// A computed value becomes what the control holds once the word is written.
bool Runner::RoundNcWords(bool inch) {
  for (NcWord& word : ncWords_) {
    if (word.literal) {
      continue;
    }
    const std::optional<double> rounded = format_.Rounded(word.letter, word.value, inch);
    if (!rounded) {
      std::string unused;
      Alarm(format_.Append(unused, word.letter, word.value, inch).value_or("value out of range"));
      return false;
    }
    word.value = *rounded;
  }
  return true;
}

// A block written whole keeps its sequence number; a call block's NC words are a part.
void Runner::WriteNcWords(const Block& block, bool inch, bool callBlock) {
  output_.clear();
  if (block.label != kNone && !callBlock) {
    output_ += programs_.Text(block.labelText);
  }
  for (const NcWord& word : ncWords_) {
    if (word.literal && word.text.empty()) {
      continue;  // the code of a call block: not written
    }
    output_ += output_.empty() ? "" : " ";
    if (word.literal || options_.exactWords) {
      output_ += word.text;
    } else {
      format_.AppendRounded(output_, word.letter, word.value, inch);
    }
    if (options_.warn) {
      if (std::optional<std::string> warning = format_.MissingPointWarning(word, inch)) {
        Warn(*warning);
      }
    }
  }
  step_.output = output_;
}

}  // namespace quelvar::program
