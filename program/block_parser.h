// Reads one line of a program file into a block.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program/program.h"

namespace quelvar::program {

enum class LineKind : std::uint8_t { kSkip, kProgramStart, kBlock };

struct ParsedLine {
  LineKind kind = LineKind::kBlock;
  std::int32_t programNumber = kNone;  // kProgramStart
  Block block;                         // kBlock; a kBad block carries its alarm in `error`
  std::string error;
  // The error breaks the program's structure (a program number, a loop statement), so
  // the whole load fails instead of this block alone.
  bool structural = false;
};

// Appends the texts and words of the blocks it reads to the pool and word list it is given.
class BlockParser {
 public:
  BlockParser(std::string& pool, std::vector<Word>& words) : pool_(pool), words_(words) {}

  // `line` is one line of the file without its line end.
  ParsedLine Parse(std::string_view line);

 private:
  bool Clean(std::string_view line);
  TextRef Store(std::string_view text);
  void ParseBody(std::string_view body, ParsedLine& parsed);
  void ParseAssignment(std::string_view body, ParsedLine& parsed);
  void ParseGoto(std::string_view rest, ParsedLine& parsed);
  void ParseIf(std::string_view rest, ParsedLine& parsed);
  void ParseLoop(std::string_view body, ParsedLine& parsed);
  void ParseWords(std::string_view body, ParsedLine& parsed);
  void ClassifyControl(ParsedLine& parsed);
  BlockKind FindControl(std::span<const Word> words, ParsedLine& parsed) const;
  bool ReadControlWord(const Word& word, BlockKind control, ParsedLine& parsed);
  std::string_view Literal(const Word& word) const;

  std::string& pool_;
  std::vector<Word>& words_;
  std::string clean_;          // the line without comments and blanks, upper-cased; reused
  std::string comment_;        // the text of its first comment, as written
  bool seenL_ = false;         // the block's L, once read
  std::string seenArguments_;  // the block's argument addresses, once each
};

// The local variable an argument address of G65 sets (A #1, B #2, ... Z #26); 0 for a
// letter that is no argument.
int ArgumentVariable(char letter);

}  // namespace quelvar::program
