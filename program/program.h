// Custom-macro programs read into blocks once, ready to run many times: every block is
// split into its parts, the labels of each program are indexed and the loops are matched
// before anything runs, so a loop-structure error stops the load, not the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quelvar::program {

// A piece of the program set's text pool.
struct TextRef {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// What a block does when it runs. A block with a condition (IF [..]) does it only when
// the condition holds.
enum class BlockKind : std::uint8_t {
  kEmpty,        // "/" and nothing else (blank lines and comments are no block at all)
  kNc,           // address words, written out as the control would execute them
  kAssign,       // #i=expression, as the calculator evaluates it
  kAlarm,        // #3000=n (MESSAGE): the program stops with an alarm
  kStopMessage,  // #3006=n (MESSAGE): a message, then the run goes on
  kGoto,
  kWhile,  // WHILE [..] DOm: the loop's start when it has a condition
  kDo,     // DOm without WHILE
  kEnd,
  kCall,        // M98 Pnnnn [Lk]
  kMacroCall,   // G65 Pnnnn [Lk] arguments
  kReturn,      // M99 [Pn]
  kProgramEnd,  // M30, M02
  kBad,         // a block the runner cannot read: its alarm is raised when it is reached
};

enum class ValueKind : std::uint8_t { kLiteral, kVariable, kExpression };

// The value of an address word or a GOTO target. A literal keeps the word as written
// ("X10.5"); a variable or an expression keeps the text the engine evaluates ("#101",
// "[#1*2]"), with `negate` for "-#i" and "-[..]".
struct WordValue {
  ValueKind kind = ValueKind::kLiteral;
  bool negate = false;
  TextRef text;
};

struct Word {
  char letter = 0;
  WordValue value;
};

inline constexpr std::int32_t kNone = -1;

struct Block {
  BlockKind kind = BlockKind::kEmpty;
  bool blockDelete = false;
  std::uint8_t loopNumber = 0;  // m of WHILE .. DOm, DOm and ENDm
  std::int32_t label = kNone;   // the N number
  TextRef labelText;            // "N10" as written
  std::uint32_t file = 0;
  std::uint32_t line = 0;  // 1-based
  TextRef source;          // the line as written, in its file's text
  std::uint32_t firstWord = 0;
  std::uint32_t wordCount = 0;
  TextRef condition;  // "[..]" of IF or WHILE; empty when the block has none
  TextRef statement;  // the assignment, or the value of #3000 / #3006
  TextRef message;    // the comment of #3000 / #3006, or the alarm of a kBad block
  WordValue target;   // the GOTO target
  // GOTO with a literal target: its label; M98 / G65: the program; M99 Pn: the label;
  // an assignment to one plain variable: its number (kNone when it cannot be known).
  std::int32_t number = kNone;
  std::int32_t count = 1;        // the L of M98 / G65
  std::int32_t partner = kNone;  // WHILE / DO: its END; END: its WHILE / DO
  std::int32_t loop = kNone;     // the innermost WHILE / DO block whose range holds this one
  std::int32_t program = 0;
};

struct Program {
  std::int32_t number = kNone;  // kNone for lines before a file's first O
  std::int32_t first = 0;       // its blocks are [first, end)
  std::int32_t end = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> labels;  // (label, block), sorted
};

// Why a set of programs could not be loaded: the file could not be read, or a block
// breaks the structure (loops, program numbers).
struct LoadError {
  bool unreadable = false;
  std::string file;
  std::uint32_t line = 0;  // 0 when the error concerns the whole file
  std::string text;
};

// A program's name as messages and library files give it: "O0010" for program 10.
std::string ProgramName(std::int32_t number);

class ProgramSet {
 public:
  // Bounds on what one run reads and what its blocks take in memory, so that no file can
  // exhaust memory: a program of a million blocks takes about a quarter of the second.
  static constexpr std::size_t kMaxTotalBytes = std::size_t{64} << 20;
  static constexpr std::size_t kMaxParsedBytes = std::size_t{256} << 20;

  // Adds the programs of a file. `assumedNumber` numbers lines before the first O
  // (a library file named after the program it holds).
  std::optional<LoadError> AddFile(const std::filesystem::path& path,
                                   std::int32_t assumedNumber = kNone);
  // Adds the programs of a text, named `name` in messages.
  std::optional<LoadError> AddText(std::string name, std::string text,
                                   std::int32_t assumedNumber = kNone);
  // Loads from the folders each program that M98 or G65 names and no file holds yet,
  // and the programs those call, from files named O9010, O9010.nc, O9010.txt or 9010.nc.
  std::optional<LoadError> AddFromLibrary(std::span<const std::filesystem::path> folders);

  std::int32_t BlockCount() const { return static_cast<std::int32_t>(blocks_.size()); }
  const Block& BlockAt(std::int32_t index) const {
    return blocks_[static_cast<std::size_t>(index)];
  }
  std::span<const Word> Words(const Block& block) const {
    return std::span<const Word>(words_).subspan(block.firstWord, block.wordCount);
  }
  std::string_view Text(TextRef ref) const {
    return std::string_view(pool_).substr(ref.offset, ref.size);
  }
  std::string_view Source(const Block& block) const;
  const std::string& FileName(const Block& block) const { return files_[block.file].name; }

  std::int32_t ProgramCount() const { return static_cast<std::int32_t>(programs_.size()); }
  const Program& ProgramAt(std::int32_t index) const {
    return programs_[static_cast<std::size_t>(index)];
  }
  // The program's index, or kNone.
  std::int32_t FindProgram(std::int32_t number) const;
  // The first block labelled `label` in the program from `from` on, else from its start;
  // kNone when there is none.
  std::int32_t FindLabel(std::int32_t program, std::int32_t label, std::int32_t from) const;
  // The first program of the first file that holds one; kNone before that.
  std::int32_t MainProgram() const { return mainProgram_; }
  // What the blocks, words and texts take in memory, about.
  std::size_t ParsedBytes() const {
    return blocks_.size() * sizeof(Block) + words_.size() * sizeof(Word) + pool_.size();
  }

 private:
  struct File {
    std::string name;
    std::string text;
  };
  friend class FileReader;

  std::vector<File> files_;
  std::vector<Block> blocks_;
  std::vector<Word> words_;
  std::vector<Program> programs_;
  std::string pool_;
  std::vector<std::pair<std::int32_t, std::int32_t>> numbers_;  // (number, program), sorted
  std::int32_t mainProgram_ = kNone;
  std::size_t totalBytes_ = 0;
  std::int32_t libraryScanned_ = 0;  // blocks before this one have had their calls looked up
  std::unordered_set<std::int32_t> libraryTried_;
};

}  // namespace quelvar::program
