// Reads one line of a program file into a block.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program/call_arguments.h"
#include "program/program.h"

namespace quelvar::program {

// kTapeEnd: a "%" line, which starts a file's text and ends it.
enum class LineKind : std::uint8_t { kTapeEnd, kProgramStart, kBlock };

struct ParsedLine {
  LineKind kind = LineKind::kBlock;
  std::int32_t programNumber = kNone;  // kProgramStart
  Block block;                         // kBlock; a kBad block carries its alarm in `error`
  std::string error;
  // The error breaks the program's structure (a program number, a loop statement), so
  // the whole load fails instead of this block alone.
  bool structural = false;
  // The words and texts of the line would take more than the room the parser was given.
  bool overRoom = false;
};

// Appends the texts and words of the blocks it reads to the pool and word list it is given.
class BlockParser {
 public:
  BlockParser(std::string& pool, std::vector<Word>& words, std::span<const CodeCall> codeCalls)
      : pool_(pool), words_(words), codeCalls_(codeCalls) {}

  // `line` is one line of the file without its line end. `room` bounds the bytes its
  // words and texts may add to the pool and the word list, so that one long line is
  // refused while it is read.
  ParsedLine Parse(std::string_view line, std::size_t room);

 private:
  std::string Clean(std::string_view line);
  TextRef Store(std::string_view text);
  void ParseBody(std::string_view body, ParsedLine& parsed);
  void ParseAssignment(std::string_view body, ParsedLine& parsed);
  void ParseGoto(std::string_view rest, ParsedLine& parsed);
  void ParseIf(std::string_view rest, ParsedLine& parsed);
  void ParseLoop(std::string_view body, ParsedLine& parsed);
  void ParsePrint(std::string_view body, ParsedLine& parsed);
  void ParseWords(std::string_view body, ParsedLine& parsed);
  void PushWord(const Word& word);
  void ClassifyControl(ParsedLine& parsed);
  struct Control;
  Control FindControl(std::span<Word> words, ParsedLine& parsed) const;
  Control ControlOf(const Word& word) const;
  bool ReadCallWord(Word& word, const Control& control, ParsedLine& parsed);
  bool ReadProgram(Word& word, const Control& control, ParsedLine& parsed);
  bool ReadArgument(Word& word, ParsedLine& parsed);
  bool ReadReturnWord(Word& word, ParsedLine& parsed);
  std::string_view Literal(const Word& word) const;

  std::string& pool_;
  std::vector<Word>& words_;
  std::span<const CodeCall> codeCalls_;
  std::size_t room_ = 0;          // what the line may still add, in bytes
  std::string clean_;             // the line without comments and blanks, upper-cased; reused
  std::string comment_;           // the text of its first comment, as written
  bool strayClose_ = false;       // a ")" outside any comment
  bool seenL_ = false;            // the block's L, once read
  bool withL_ = false;            // the block holds an L
  ArgumentAssignment arguments_;  // the block's arguments so far
};

}  // namespace quelvar::program
