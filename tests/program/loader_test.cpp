// What the loader makes of each block form a shop program uses: the block's kind, the
// program and repeat count of a call, what each word does in its block, and the alarm a
// block that no control accepts raises, with its line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/program.h"
#include "tests/support/temp_folder.h"

namespace quelvar::program {
namespace {

const char* KindName(BlockKind kind) {
  switch (kind) {
    case BlockKind::kEmpty:
      return "empty";
    case BlockKind::kNc:
      return "nc";
    case BlockKind::kAssign:
      return "assign";
    case BlockKind::kAlarm:
      return "alarm";
    case BlockKind::kStopMessage:
      return "message";
    case BlockKind::kGoto:
      return "goto";
    case BlockKind::kWhile:
      return "while";
    case BlockKind::kDo:
      return "do";
    case BlockKind::kEnd:
      return "end";
    case BlockKind::kCall:
      return "call";
    case BlockKind::kMacroCall:
      return "macro";
    case BlockKind::kModalCall:
      return "modal";
    case BlockKind::kModalCallEnd:
      return "modal-end";
    case BlockKind::kReturn:
      return "return";
    case BlockKind::kProgramEnd:
      return "program-end";
    case BlockKind::kPrintOpen:
      return "popen";
    case BlockKind::kPrint:
      return "dprnt";
    case BlockKind::kPrintClose:
      return "pclos";
    case BlockKind::kBad:
      return "bad";
  }
  return "?";
}

const char* RoleMark(WordRole role) {
  switch (role) {
    case WordRole::kNc:
      return "";
    case WordRole::kArgument:
      return "/arg";
    case WordRole::kCallCode:
      return "/code";
    case WordRole::kProgram:
      return "/P";
    case WordRole::kCount:
      return "/L";
  }
  return "?";
}

// A word as the runner sees it: "X10." for a literal, "P#1" or "P-[#1*2]" for a value it
// evaluates.
std::string WordText(const ProgramSet& programs, char letter, const WordValue& value) {
  const std::string_view text = programs.Text(value.text);
  if (value.kind == ValueKind::kLiteral) {
    return std::string(text);
  }
  return std::string(1, letter) + (value.negate ? "-" : "") + std::string(text);
}

// "call O2001 x3 code=-1 P=P2001 L=L3 | G91 M98/code P2001/P L3/L": the block's kind, the
// program and count known at load (O? when the runner evaluates P), the call's P and L as
// written and each word with its role.
std::string Describe(const ProgramSet& programs, const Block& block) {
  std::string text = KindName(block.kind);
  if (block.kind == BlockKind::kBad) {
    return text + ": " + std::string(programs.Text(block.message));
  }
  if (block.kind == BlockKind::kPrint) {
    return text + " [" + std::string(programs.Text(block.statement)) + "]";
  }
  const bool calls = block.kind == BlockKind::kCall || block.kind == BlockKind::kMacroCall ||
                     block.kind == BlockKind::kModalCall;
  if (calls) {
    text += " " + (block.number == kNone ? std::string("O?") : ProgramName(block.number)) + " x" +
            std::to_string(block.count);
    if (block.codeCall != kNone) {
      text += " code=" + std::to_string(block.codeCall);
    }
    if (block.programValue.text.size > 0) {
      text += " P=" + WordText(programs, 'P', block.programValue);
    }
    if (block.countValue.text.size > 0) {
      text += " L=" + WordText(programs, 'L', block.countValue);
    }
  }
  text += " |";
  for (const Word& word : programs.Words(block)) {
    text += " " + WordText(programs, word.letter, word.value) + RoleMark(word.role);
  }
  return text;
}

const LoadSettings kShopSettings{{
    {'G', 100, 9010, BlockKind::kMacroCall},
    {'M', 50, 9020, BlockKind::kMacroCall},
    {'M', 6, 9001, BlockKind::kCall},
    {'T', kNone, 9000, BlockKind::kCall},
}};

// The first block of a one-line program, or the load's error as "load LINE: TEXT".
std::string FirstBlock(const std::string& line, const LoadSettings& settings = {}) {
  ProgramSet programs(settings);
  if (const auto error = programs.AddText("test.nc", line + "\n")) {
    return "load " + std::to_string(error->line) + ": " + error->text;
  }
  return Describe(programs, programs.BlockAt(0));
}

struct FormCase {
  const char* name;
  const char* line;
  const char* block;
  bool shop = false;  // loaded with the shop's calls by code
};

class Forms : public testing::TestWithParam<FormCase> {};

TEST_P(Forms, AreReadIntoTheBlockTheRunnerExecutes) {
  EXPECT_EQ(FirstBlock(GetParam().line, GetParam().shop ? kShopSettings : LoadSettings{}),
            GetParam().block);
}

// clang-format off
const FormCase kForms[] = {
    // P and L known only at run time
    {"PFromAVariable", "M98 P#1", "call O? x1 P=P#1 | M98/code P#1/P"},
    {"PAndLFromExpressions", "G65 P[9000+#2] L#3 A1", "macro O? x1 P=P[9000+#2] L=L#3 | G65/code P[9000+#2]/P L#3/L A1/arg"},
    {"NegatedP", "M98 P-#1", "call O? x1 P=P-#1 | M98/code P-#1/P"},
    // the repeat count before the program's four digits
    {"CountInP", "M98 P32001", "call O2001 x3 P=P32001 | M98/code P32001/P"},
    {"LargestCountInP", "M98 P99992001", "call O2001 x9999 P=P99992001 | M98/code P99992001/P"},
    {"LeadingZerosAreNoCount", "M98 P00012", "call O0012 x1 P=P00012 | M98/code P00012/P"},
    {"FourDigitsAreTheProgram", "M98 P0012 L2", "call O0012 x2 P=P0012 L=L2 | M98/code P0012/P L2/L"},
    // NC words run before the subprogram call; a macro call has only arguments
    {"NcWordsBeforeTheCall", "G91 M98 P2001 L3", "call O2001 x3 P=P2001 L=L3 | G91 M98/code P2001/P L3/L"},
    {"MoveBeforeTheCall", "X10. M98 P2001", "call O2001 x1 P=P2001 | X10. M98/code P2001/P"},
    // a move (and the rest of the block) runs before the end, return or call
    {"MoveBeforeTheEnd", "G00 Z100. M30", "program-end | G00 Z100. M30/code"},
    {"MoveBeforeM02", "N9 X1 M02", "program-end | X1 M02/code"},
    {"CycleCancelBeforeTheReturn", "G80 M99", "return | G80 M99/code"},
    {"MoveBeforeTheReturnToALabel", "G00 X0 M99 P20", "return | G00 X0 M99/code P20/P"},
    {"MIsAnArgumentOfG65", "G65 P9000 M8 X#1", "macro O9000 x1 P=P9000 | G65/code P9000/P M8/arg X#1/arg"},
    // modal calls
    {"ModalCall", "G66 P9300 Z-5. R2. L2", "modal O9300 x2 P=P9300 L=L2 | G66/code P9300/P Z-5./arg R2./arg L2/L"},
    {"ModalCallEndWithNcWords", "G67 G80", "modal-end | G67/code G80"},
    {"G66AsAnArgumentIsNoCall", "G65 P1 Z1", "macro O0001 x1 P=P1 | G65/code P1/P Z1/arg"},
    // argument lists: I J K in sets
    {"IjkSets", "G65 P9000 A1 I10 J20 K30 I11 J21 K31", "macro O9000 x1 P=P9000 | G65/code P9000/P A1/arg I10/arg J20/arg K30/arg I11/arg J21/arg K31/arg"},
    {"JAfterKOpensASet", "G66 P9000 I1 K3 J2", "modal O9000 x1 P=P9000 | G66/code P9000/P I1/arg K3/arg J2/arg"},
    {"TenSetsOfI", "G65 P1 I1 I2 I3 I4 I5 I6 I7 I8 I9 I10", "macro O0001 x1 P=P1 | G65/code P1/P I1/arg I2/arg I3/arg I4/arg I5/arg I6/arg I7/arg I8/arg I9/arg I10/arg"},
    // calls by code
    {"GCodeCall", "G100 X1 I2 I3", "macro O9010 x1 code=0 | G100/code X1/arg I2/arg I3/arg", true},
    {"MCodeMacroCall", "M50 A1", "macro O9020 x1 code=1 | M50/code A1/arg", true},
    {"MCodeSubprogram", "S5 M06", "call O9001 x1 code=2 | S5 M06/code", true},
    {"TAndMCodeBothCallTFirst", "T5 M06", "call O9000 x1 code=3 | T5/code M06/code", true},
    {"TCodeSubprogram", "G00 T#1", "call O9000 x1 code=3 | G00 T#1/code", true},
    {"TIsAnArgumentOfG65", "G65 P1 T5", "macro O0001 x1 P=P1 | G65/code P1/P T5/arg", true},
    {"CodesWithoutSettingsAreNc", "G100 M06 T5", "nc | G100 M06 T5"},
    // the program's own report
    {"Popen", "N5 POPEN", "popen |"},
    {"Dprnt", "DPRNT[X#100[53]**Y-#101[44]]", "dprnt [X#100[53]**Y-#101[44]]"},
    {"DprntAsTheControlReadsIt", "dprnt[ Pass * #1 [30] ]", "dprnt [PASS*#1[30]]"},
    {"Pclos", "PCLOS;", "pclos |"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Loader, Forms, testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// Blocks no control accepts: a load error when the program's structure is lost, else an
// alarm raised when the block is reached.
// clang-format off
const FormCase kRefused[] = {
    {"CountInPWithL", "M98 P32001 L2", "bad: P needs a program number of 1 to 4 digits (with L in the block, P holds no repeat count)"},
    {"CountInPTooLong", "M98 P123452001", "bad: P needs a program number of 1 to 4 digits, after at most 4 digits of repeat count (P32001)"},
    {"ProgramZeroAfterCount", "M98 P10000", "bad: P needs a program number of 1 to 4 digits, after at most 4 digits of repeat count (P32001)"},
    {"NoCountInPOfG66", "G66 P32001", "bad: P needs a program number of 1 to 4 digits"},
    {"ModalCallWithoutP", "G66 L2 A1", "bad: a call needs the program number: P and 1 to 4 digits"},
    {"ElevenSetsOfIjk", "G65 P1 I1 I2 I3 I4 I5 I6 I7 I8 I9 I10 K10 I11", "bad: address I begins set 11 of I, J and K: a call takes 10 sets at most"},
    {"SecondPOfAMacroCall", "G65 P1 P2", "bad: address P does not belong in this block"},
    {"SecondLOfACall", "M98 P1 L2 L3", "bad: address L does not belong in this block"},
    {"SecondPOfASubprogramCall", "M98 P1 P2", "bad: address P does not belong in this block"},
    {"MoveWithAMacroCall", "G65 P1 G01 X1", "bad: G01 cannot share a block with G65: a macro call makes no move (its X, Y, Z are arguments)"},
    {"MoveWithAModalCall", "G00 G66 P1 Z1", "bad: G00 cannot share a block with G66: a macro call makes no move (its X, Y, Z are arguments)"},
    {"G65WithG66", "G65 G66 P1", "bad: G65 and G66 cannot share a block"},
    {"G67WithACall", "G67 M98 P1", "bad: G67 and M98 cannot share a block"},
    {"PInACodeCall", "G100 P1 X1", "bad: address P does not belong in this block", true},
    {"TwoCodeCalls", "G100 M50 X1", "bad: G100 and M50 cannot share a block", true},
    {"TwoTCodes", "T1 T2", "bad: address T does not belong in this block", true},
    {"PopenWithWords", "POPEN X1", "bad: POPEN stands alone in its block"},
    {"DprntWithoutBrackets", "DPRNT X1", "bad: DPRNT needs its text in brackets, alone in its block: DPRNT[..]"},
    {"DprntUnclosed", "DPRNT[X#1[53]", "bad: DPRNT needs its text in brackets, alone in its block: DPRNT[..]"},
    {"DprntValueWithoutFormat", "DPRNT[X#100Y1]", "bad: DPRNT: a value is written #i[ab] (a integer digits, b decimals): \"#100Y1\""},
    {"DprntExpression", "DPRNT[#[#1][53]]", "bad: DPRNT: a value is written #i[ab] (a integer digits, b decimals): \"#[#1]\""},
    {"Bprnt", "BPRNT[X#100[53]]", "bad: BPRNT is not supported: binary output cannot be written (DPRNT writes text)"},
    {"InvalidByteAfterAnAddress", "X\xC3\xA9", "bad: unexpected byte 0xC3 after address X"},
    {"SignWithoutValue", "X-Y1", "bad: address X has no value"},
    {"EqualsAfterAnAddress", "X=1", "bad: unexpected \"=\" after address X"},
    {"CommentInAComment", "X1 (A (B))", "bad: \")\" without \"(\": comments do not nest, the first \")\" ends one"},
    {"CommentInACommentOfAProgramNumber", "O1000 (PART (REV 2))", "load 1: \")\" without \"(\": comments do not nest, the first \")\" ends one"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Refused, Forms, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// A "%" before the program text starts it; one after it ends the file.
TEST(Loader, TextAfterTheClosingPercentIsNotRead) {
  ProgramSet programs;
  ASSERT_FALSE(programs.AddText("tape.nc", "%\n(HEADER)\nO1\nX1\n%\nO2\nX2 (UNCLOSED\n"));
  EXPECT_EQ(programs.BlockCount(), 1);
  EXPECT_EQ(programs.FindProgram(2), kNone);
  EXPECT_EQ(programs.Source(programs.BlockAt(0)), "X1");
}

class Library : public testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) {
    test_support::WriteFile(folder_.Path() / name, text);
  }
  test_support::TempFolder folder_;
};

TEST_F(Library, FindsAProgramByAnyOfItsNamesAndNamesTheFoldersItSearched) {
  for (const char* name : {"o0010.TAP", "20.nc", "O30.Min", "9040.eia", "0050", "O9060.txt",
                           "O0070.bak", "O80.nc.txt"}) {
    Write(name, "M99\n");
  }
  ProgramSet programs(kShopSettings);
  ASSERT_FALSE(programs.AddText("main.nc",
                                "M98 P10\nM98 P20\nG65 P30\nG66 P9040\nG67\nM98 P50\nM98 P70\n"
                                "M98 P80\nM98 P#1\nM30\n"));
  ASSERT_FALSE(programs.AddFromLibrary(std::vector{folder_.Path()}));
  for (const int number : {10, 20, 30, 9040, 50}) {
    EXPECT_NE(programs.FindProgram(number), kNone) << number;
  }
  EXPECT_EQ(programs.FindProgram(70), kNone);
  EXPECT_EQ(programs.FindProgram(80), kNone);
  EXPECT_EQ(programs.FindProgram(9060), kNone) << "no call names it yet";
  EXPECT_EQ(programs.ProgramNotFound(70), "program O0070 not found in " + folder_.Path().string());

  // A P known only at run time is looked up when it is first used.
  ASSERT_FALSE(programs.AddFromLibrary(9060));
  EXPECT_NE(programs.FindProgram(9060), kNone);
  EXPECT_FALSE(programs.AddFromLibrary(71));
  EXPECT_EQ(programs.FindProgram(71), kNone);
}

TEST_F(Library, LoadsTheProgramsCodesCallAndWhatTheyCall) {
  Write("O9010.nc", "M98 P9011\nM99\n");
  Write("O9011.nc", "M99\n");
  ProgramSet programs(kShopSettings);
  ASSERT_FALSE(programs.AddText("main.nc", "G100 X1\nM30\n"));
  ASSERT_FALSE(programs.AddFromLibrary(std::vector{folder_.Path()}));
  EXPECT_NE(programs.FindProgram(9010), kNone);
  EXPECT_NE(programs.FindProgram(9011), kNone);
}

TEST_F(Library, TheFirstFolderThatHoldsAProgramWins) {
  const test_support::TempFolder second;
  test_support::WriteFile(second.Path() / "O0010.nc", "X2\nM99\n");
  Write("10", "X1\nM99\n");
  ProgramSet programs;
  ASSERT_FALSE(programs.AddText("main.nc", "M98 P10\nM30\n"));
  ASSERT_FALSE(programs.AddFromLibrary(std::vector{folder_.Path(), second.Path()}));
  const Program& found = programs.ProgramAt(programs.FindProgram(10));
  EXPECT_EQ(programs.Source(programs.BlockAt(found.first)), "X1");
  EXPECT_EQ(programs.ProgramNotFound(11), "program O0011 not found in " + folder_.Path().string() +
                                              ", " + second.Path().string());
}

TEST_F(Library, AFolderThatIsNoFolderIsNamed) {
  Write("file.nc", "X1\n");
  EXPECT_EQ(ProgramSet::LibraryFolderProblem(folder_.Path()), "");
  EXPECT_EQ(ProgramSet::LibraryFolderProblem(folder_.Path() / "none"),
            "library folder " + (folder_.Path() / "none").string() + " does not exist");
  EXPECT_EQ(ProgramSet::LibraryFolderProblem(folder_.Path() / "file.nc"),
            "library folder " + (folder_.Path() / "file.nc").string() + " is not a folder");
}

TEST(CodeCalls, ACodeThatSteersTheRunOrIsSetTwiceIsRefused) {
  EXPECT_EQ(ProgramSet::CodeCallProblem(kShopSettings.codeCalls), "");
  const CodeCall g65{'G', 65, 9010, BlockKind::kMacroCall};
  EXPECT_EQ(ProgramSet::CodeCallProblem(std::vector{g65}),
            "G65 steers the run already and cannot call a program");
  const CodeCall m6{'M', 6, 9001, BlockKind::kCall};
  const CodeCall m6Again{'M', 6, 9002, BlockKind::kMacroCall};
  EXPECT_EQ(ProgramSet::CodeCallProblem(std::vector{m6, m6Again}),
            "M06 is set to call a program twice");
}

}  // namespace
}  // namespace quelvar::program
