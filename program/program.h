// Custom-macro programs read into blocks once, ready to run many times: every block is
// split into its parts, the labels of each program are indexed and the loops are matched
// before anything runs, so a loop-structure error stops the load, not the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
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
  // A subprogram call: M98 P [L], or a code set to call like M98 (CodeCall). Its NC words
  // (G91 M98 P2001 L3) run before the call.
  kCall,
  // A macro call: G65 P [L] arguments, or a code set to call like G65. Its other words are
  // the arguments, in the order written.
  kMacroCall,
  kModalCall,     // G66 P [L] arguments: the macro is called after each later move
  kModalCallEnd,  // G67 ends the modal call; the block's other words are NC words
  kReturn,        // M99 [Pn], after the block's NC words
  kProgramEnd,    // M30, M02, after the block's NC words
  kPrintOpen,     // POPEN: opens the output of DPRNT
  kPrint,         // DPRNT[..]: `statement` holds the text between the brackets
  kPrintClose,    // PCLOS: closes it
  // A block the runner cannot read, BPRNT among them: its alarm (`message`) is raised
  // when it is reached.
  kBad,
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

// What a word does in its block. In an NC block every word is kNc; a block that steers
// the run holds its code, P and L, arguments and NC words in the order written.
enum class WordRole : std::uint8_t {
  kNc,        // written out (before the call, in a call block)
  kArgument,  // an argument of G65, G66 or a macro call by code
  kCallCode,  // the code that steers the run: M98, G65, G66, G67, M99, M30, M02, a CodeCall's
  kProgram,   // P of a call, or of M99 (`number` holds its label)
  kCount,     // L of a call
};

struct Word {
  char letter = 0;
  WordRole role = WordRole::kNc;
  std::uint8_t variable = 0;  // an argument's local variable (#1 to #33), given at load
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
  // The assignment, the value of #3000 / #3006, or the text between DPRNT's brackets as
  // the control reads it (blanks dropped, letters upper-cased; "*" prints a blank and
  // "#i[ab]" a value, both left for the runner).
  TextRef statement;
  TextRef message;   // the comment of #3000 / #3006, or the alarm of a kBad block
  WordValue target;  // the GOTO target
  // GOTO with a literal target: its label; a call with a literal P (or a call by code):
  // the program; M99 Pn: the label; an assignment to one plain variable: its number.
  // kNone when it cannot be known before the run.
  std::int32_t number = kNone;
  // The repeat count of a call: a literal L, or the digits before the program's four in
  // M98 P32001 (O2001 three times); 1 without either.
  std::int32_t count = 1;
  // P and L of a call as written (an empty text when the block has none, as a call by
  // code has no P). When one is a variable or an expression, `number` or `count` is left
  // as it is and the runner evaluates it: P must give a program number of 1 to 4 digits,
  // L a count from 1 to 9999. A program that no file holds is then loaded on first use
  // (ProgramSet::AddFromLibrary(number)).
  WordValue programValue;
  WordValue countValue;
  // A call by code (G100 set to call O9010): its index in ProgramSet::CodeCalls(), else
  // kNone; `number` is the program it calls. A T code's value (the word of role
  // kCallCode) goes to #149. In the program such a call runs, the same code is an
  // ordinary code: the block then runs as kNc, all its words written in order.
  std::int32_t codeCall = kNone;
  // A T that calls with an M code that calls like M98 in its block (T5 M06): `codeCall`
  // is the T's, this the M's, whose program is called when the T's returns.
  std::int32_t thenCodeCall = kNone;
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

// A code set to call a program, as a control's parameters set it: G100 calls O9010 like
// G65 (its other words are arguments), M06 calls O9001 like M98 (its other words are NC
// words run first), every T calls O9000 like M98 with the T value for #149.
struct CodeCall {
  char letter = 'G';          // G, M or T
  std::int32_t code = kNone;  // 100 for G100, 6 for M06; kNone for T: any T word calls
  std::int32_t program = kNone;
  BlockKind kind = BlockKind::kMacroCall;  // kMacroCall (like G65) or kCall (like M98)
};

// What the loader needs before the first file: which codes call programs.
struct LoadSettings {
  std::vector<CodeCall> codeCalls;
};

class ProgramSet {
 public:
  ProgramSet() = default;
  explicit ProgramSet(LoadSettings settings) : settings_(std::move(settings)) {}

  // Why a code cannot be set to call, or "" when it can: it steers the run already
  // (G65, M98, M99, ...), or it is set twice.
  static std::string CodeCallProblem(std::span<const CodeCall> codeCalls);
  // Why a folder cannot serve as a program library, or "" when it can.
  static std::string LibraryFolderProblem(const std::filesystem::path& folder);

  // Adds the programs of a file. `assumedNumber` numbers lines before the first O
  // (a library file named after the program it holds).
  std::optional<LoadError> AddFile(const std::filesystem::path& path,
                                   std::int32_t assumedNumber = kNone);
  // Adds the programs of a text, named `name` in messages.
  std::optional<LoadError> AddText(std::string name, std::string text,
                                   std::int32_t assumedNumber = kNone);
  // Loads from the folders each program that a call with a literal P (or a call by code)
  // names and no file holds yet, and the programs those call. A program's file is named
  // O9010 or 9010 (O0010, O10, 0010 or 10 for program 10), with no extension or .nc,
  // .txt, .tap, .min or .eia, in any case; the first folder that holds one wins. The
  // folders are kept for the lookups below.
  std::optional<LoadError> AddFromLibrary(std::span<const std::filesystem::path> folders);
  // Loads one program from the library folders when no file holds it yet: for a P that
  // is known only at run time. FindProgram tells afterwards whether it was found. Blocks
  // are added at the end, so block and program indexes stay valid; references do not.
  std::optional<LoadError> AddFromLibrary(std::int32_t number);
  // "program O9010 not found", naming the library folders searched, and where the
  // program stands after a "%" that ended its file, which the control does not read.
  std::string ProgramNotFound(std::int32_t number) const;
  // "main.nc:24": where a "%" ended a file with text after it, one for each such file.
  std::vector<std::string> TextAfterEnd() const;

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
  std::span<const CodeCall> CodeCalls() const { return settings_.codeCalls; }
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
    std::uint32_t endLine = 0;  // the line of the "%" that ended the file before its text did
    std::size_t afterEnd = 0;   // where the text that is not read begins
  };
  // Where program `number` starts in the text after a file's end: "main.nc:25".
  std::optional<std::string> FindAfterEnd(std::int32_t number) const;
  friend class FileReader;

  std::optional<LoadError> Guarded(const std::string& name, auto&& load);
  std::optional<LoadError> LoadMissing();
  std::optional<LoadError> IndexLibrary();

  LoadSettings settings_;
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
  std::vector<std::filesystem::path> libraryFolders_;
  std::map<std::int32_t, std::filesystem::path> library_;  // program -> its file
};

}  // namespace quelvar::program
