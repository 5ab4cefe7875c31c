// The system variables a program reads and writes: each range through its row, never a
// silent 0 for a number the machine does not simulate.

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "program/system_variables.h"

namespace quelvar::program {
namespace {

constexpr RunStart kStart{2026, 12, 17, 8, 30, 5};

std::vector<NcWord> Words(std::string_view block) {
  std::vector<NcWord> words;
  std::size_t pos = 0;
  while (pos < block.size()) {
    const std::size_t end = std::min(block.find(' ', pos), block.size());
    NcWord word{block[pos], 0, true, block.substr(pos, end - pos)};
    std::from_chars(block.data() + pos + 1, block.data() + end, word.value);
    words.push_back(word);
    pos = end + 1;
  }
  return words;
}

// A three-axis machine after a probing move and a few offsets.
struct Machine {
  NcState nc;
  SystemVariables vars{nc, kStart};

  Machine() {
    EXPECT_EQ(nc.SetAxes("XYZ"), std::nullopt);
    EXPECT_EQ(nc.AddSkipPositions("Z-12.5"), std::nullopt);
    for (const char* block :
         {"G10 L2 P0 Z-1", "G10 L2 P1 X100 Y50", "G10 L2 P2 X7", "G10 L20 P2 Y3", "G10 L10 P1 R50",
          "G10 L11 P1 R-0.5", "G43 H1 Z20", "G01 X10 F100", "G31 Z-50 F80", "G54.1 P2"}) {
      EXPECT_EQ(nc.Execute(Words(block)).alarm, "") << block;
    }
  }
};

struct ReadCase {
  const char* name;
  int number;
  double value;
  const char* alarm;
};

class Reads : public testing::TestWithParam<ReadCase> {};

TEST_P(Reads, GiveTheSimulatedValueOrNameTheVariable) {
  Machine machine;
  const VariableRead read = machine.vars.Read(GetParam().number);
  EXPECT_EQ(read.alarm, GetParam().alarm);
  EXPECT_FALSE(read.empty);
  EXPECT_DOUBLE_EQ(read.value, GetParam().value);
}

// clang-format off
const ReadCase kReads[] = {
    {"InterfaceInputNotGiven",       1000,  0,        "#1000 is not simulated: an interface signal needs a value before the run"},
    {"InterfaceOutputStartsOff",     1135,  0,        ""},
    {"HWearByOldNumber",             2001,  -0.5,     ""},
    {"HGeometryByOldNumber",         2201,  50,       ""},
    {"HGeometryByNewNumber",         11001, 50,       ""},
    {"ToolOffsetNotSet",             13999, 0,        ""},
    {"NoOffsetThousand",             11000, 0,        "#11000 is not simulated"},
    {"RunClockStandsStill",          3001,  0,        ""},
    {"MirrorImageIsOff",             3007,  0,        ""},
    {"DateOfTheRunStart",            3011,  20261217, ""},
    {"TimeOfTheRunStart",            3012,  83005,    ""},
    {"MotionGroupOfLastBlock",       4001,  1,        ""},
    {"AbsoluteGroup",                4003,  90,       ""},
    {"AdditionalWorkSystem",         4014,  54.1,     ""},
    {"AdditionalSystemNumber",       4130,  2,        ""},
    {"LengthCompensationGroup",      4008,  43,       ""},
    {"ExecutingBlockReadsAlike",     4201,  1,        ""},
    {"GroupNotSimulated",            4004,  0,        "#4004 is not simulated"},
    {"FeedOfLastBlock",              4109,  80,       ""},
    {"ToolLengthNumber",             4311,  1,        ""},
    {"GapAmongTheCodes",             4103,  0,        "#4103 is not simulated"},
    {"BlockEndPointWorkpiece",       5001,  110,      ""},  // X10 in G54; G54.1 P2 has no X offset
    {"WorkpieceYInTheNewSystem",     5042,  -3,       ""},
    {"BlockEndPointIsTheToolTip",    5003,  -12.5,    ""},
    {"MachineZWithOffsetsAndLength", 5023,  36,       ""},  // -12.5 - 1 + 49.5
    {"WorkpieceZWithTheLength",      5043,  37,       ""},
    {"SkipPositionWorkpiece",        5063,  -12.5,    ""},
    {"ToolLengthOffsetInUse",        5083,  49.5,     ""},
    {"NoFourthAxis",                 5004,  0,        "#5004 is not simulated"},
    {"GapAfterTheAxes",              5010,  0,        "#5010 is not simulated"},
    {"ExternalOffset",               5203,  -1,       ""},
    {"G54Offset",                    5221,  100,      ""},
    {"G55Offset",                    5241,  7,        ""},
    {"G59OffsetUnset",               5323,  0,        ""},
    {"AdditionalOffset",             7022,  3,        ""},
    {"NotInTheTable",                5101,  0,        "#5101 is not simulated"},
    {"BeyondTheTable",               20000, 0,        "#20000 is not simulated"},
    {"AlarmIsTheRunnersOwn",         3000,  0,        "#3000 is not simulated"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(SystemVariables, Reads, testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
  const char* name;
  int number;
  double value;
  const char* alarm;  // "" when the write is taken; it then reads back
};

class Writes : public testing::TestWithParam<WriteCase> {};

TEST_P(Writes, StoreWhatIsWritableAndRefuseTheRest) {
  Machine machine;
  const double before = machine.vars.Read(GetParam().number).value;
  EXPECT_EQ(machine.vars.Write(GetParam().number, GetParam().value).value_or(""), GetParam().alarm);
  const VariableRead after = machine.vars.Read(GetParam().number);
  EXPECT_EQ(after.value, GetParam().alarm[0] == 0 ? GetParam().value : before);
}

// clang-format off
const WriteCase kWrites[] = {
    {"InterfaceOutput",        1100,  1,     ""},
    {"InterfaceInputReadOnly", 1000,  1,     "#1000 is read-only"},
    {"ToolOffsetByOldNumber",  2001,  0.1,   ""},
    {"ClockIsSet",             3001,  500,   ""},
    {"HoursAreSet",            3002,  12.5,  ""},
    {"SingleBlockControl",     3003,  1,     ""},
    {"PartsMachined",          3901,  41,    ""},
    {"DateIsReadOnly",         3011,  1,     "#3011 is read-only"},
    {"ModalIsReadOnly",        4001,  1,     "#4001 is read-only"},
    {"PositionIsReadOnly",     5001,  1,     "#5001 is read-only"},
    {"G54Offset",              5221,  -100,  ""},
    {"AdditionalOffset",       7960,  2,     "#7960 is not simulated"},  // axis 20
    {"AdditionalOffsetP48",    7943,  2,     ""},
    {"OffsetOfMissingAxis",    5224,  2,     "#5224 is not simulated"},
    {"NotInTheTable",          5101,  1,     "#5101 is not simulated"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(SystemVariables, Writes, testing::ValuesIn(kWrites),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SystemVariables, WritesReachTheMachine) {
  Machine machine;
  EXPECT_EQ(machine.vars.Write(5221, -100), std::nullopt);
  EXPECT_EQ(machine.nc.WorkOffset(1, 0), -100);
  EXPECT_EQ(machine.vars.Write(2201, 60), std::nullopt);
  EXPECT_EQ(machine.vars.Read(11001).value, 60);
  EXPECT_DOUBLE_EQ(machine.vars.Read(5083).value, 49.5);  // the offset in use until the next H
  machine.vars.CountPart();
  EXPECT_EQ(machine.vars.Read(3901).value, 1);
}

TEST(SystemVariables, InterfaceInputsAreGivenBeforeTheRun) {
  Machine machine;
  EXPECT_EQ(machine.vars.Preset(1000, 1), std::nullopt);
  EXPECT_EQ(machine.vars.Read(1000).value, 1);
  EXPECT_EQ(machine.vars.Preset(5001, 1).value_or(""), "#5001 is read-only");
}

TEST(SystemVariables, SetupTextCarriesTheWritableValuesToTheNextRun) {
  Machine machine;
  ASSERT_EQ(machine.vars.Write(1100, 1), std::nullopt);
  ASSERT_EQ(machine.vars.Write(3902, 250), std::nullopt);
  const std::string text = machine.vars.SetupText();
  EXPECT_EQ(text,
            "#1100=1\n#3902=250\n#5203=-1\n#5221=100\n#5222=50\n#5241=7\n#7022=3\n"
            "#10001=-0.5\n#11001=50\n");

  const SetupFile file = ParseSetup(text);
  ASSERT_EQ(file.error, "");
  NcState nc;
  SystemVariables next(nc, kStart);
  for (const SetupEntry& entry : file.entries) {
    EXPECT_EQ(next.Preset(entry.number, entry.value.value_or(0)), std::nullopt);
  }
  EXPECT_EQ(next.SetupText(), text);
}

// An interface signal given 0 keeps its line: the next run alarms on a signal with no
// value. The table's lines come first, the last of a number winning.
TEST(SystemVariables, SetupForTheNextRunKeepsSignalsAtZeroAndTheTablesLines) {
  NcState nc;
  SystemVariables machine(nc, kStart);
  ASSERT_EQ(machine.Preset(1000, 0), std::nullopt);
  ASSERT_EQ(machine.Preset(1001, 2), std::nullopt);
  EXPECT_EQ(machine.SetupText(), "#1000=0\n#1001=2\n");
  const std::vector<SetupEntry> table = {
      {101, 1.5, 1}, {1, std::nullopt, 2}, {101, 3, 3}, {5221, 9, 4}};
  EXPECT_EQ(SetupTableLines(table), "#1=\n#101=3\n");
}

// Every reader of the program's text files takes a byte-order mark and the line ends of
// every system; line numbers count lone CRs too.
TEST(SystemVariables, SetupFileLineEnds) {
  for (const std::string_view text :
       {"\xEF\xBB\xBF#1=1\n#2=2\n", "#1=1\r#2=2\r", "#1=1\r\n#2=2", "\xEF\xBB\xBF#1=1\r#2=2"}) {
    const SetupFile file = ParseSetup(text);
    ASSERT_EQ(file.error, "") << text;
    ASSERT_EQ(file.entries.size(), 2u) << text;
    EXPECT_EQ(file.entries[1].value, 2) << text;
    EXPECT_EQ(file.entries[1].line, 2) << text;
  }
  EXPECT_EQ(ParseSetup("#1=1\r\rX\r").error, "line 3: \"X\" is not #n=value");
}

TEST(SystemVariables, SetupFileLines) {
  const SetupFile file = ParseSetup(" #5221 = -100.\r\n\n#500=\n#1000=1E-05\n");
  ASSERT_EQ(file.error, "");
  ASSERT_EQ(file.entries.size(), 3u);
  EXPECT_EQ(file.entries[0].number, 5221);
  EXPECT_EQ(file.entries[0].value, -100);
  EXPECT_EQ(file.entries[1].value, std::nullopt);
  EXPECT_EQ(file.entries[1].line, 3);
  EXPECT_EQ(file.entries[2].value, 1E-05);
  EXPECT_EQ(ParseSetup("#1=1\nX10\n").error, "line 2: \"X10\" is not #n=value");
  EXPECT_EQ(ParseSetup("#1=1x\n").error, "line 1: \"#1=1x\" is not #n=value");
  EXPECT_EQ(ParseSetup("#=1\n").error, "line 1: \"#=1\" is not #n=value");
}

TEST(SystemVariables, RunStartIsFixedByText) {
  const auto start = RunStart::Parse("2024-02-29 23:59:58");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->day, 29);
  EXPECT_EQ(start->second, 58);
  EXPECT_TRUE(RunStart::Parse("2000-02-29 10:00:00").has_value());  // a century leap year
  EXPECT_FALSE(RunStart::Parse("1900-02-29 10:00:00").has_value());
  EXPECT_FALSE(RunStart::Parse("2026-02-29 08:30:00").has_value());
  EXPECT_FALSE(RunStart::Parse("2026-12-17 24:00:00").has_value());
  EXPECT_FALSE(RunStart::Parse("2026-12-17").has_value());
  EXPECT_FALSE(RunStart::Parse("2026/12/17 08:30:00").has_value());
}

}  // namespace
}  // namespace quelvar::program
