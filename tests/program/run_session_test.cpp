// Stepping a run as a debugger does: over, into and out of calls, to a line, to a
// breakpoint, a stop from another thread, and what the stack and the locals show between;
// how a run is prepared from a request and what it hands back at its end.

#include "program/run_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "program/concat.h"
#include "program/run_request.h"

namespace quelvar::program {
namespace {

// Line numbers matter to every test below: a main program that calls a macro with
// arguments and a subprogram, each of which writes a common variable.
constexpr const char* kCalls =
    "O0001\n"              // 1
    "#1=5\n"               // 2
    "#101=0\n"             // 3
    "G65 P9010 A1. B2.\n"  // 4
    "M98 P2000\n"          // 5
    "#102=#1\n"            // 6
    "M30\n"                // 7
    "O9010\n"              // 8
    "#3=#1+#2\n"           // 9
    "#101=#101+#3\n"       // 10
    "M99\n"                // 11
    "O2000\n"              // 12
    "#103=7\n"             // 13
    "M98 P2001\n"          // 14
    "M99\n"                // 15
    "O2001\n"              // 16
    "G65 P9011 A#1\n"      // 17
    "M99\n"                // 18
    "O9011\n"              // 19
    "#104=#1\n"            // 20
    "M99\n";               // 21

std::unique_ptr<RunSession> SessionOf(const std::string& text, const VarValues& variables = {}) {
  RunRequest request;
  request.programs.push_back({"test.nc", text});
  request.variables = variables;
  PreparedRun prepared = PrepareRun(std::move(request));
  if (prepared.error) {
    ADD_FAILURE() << prepared.error->text;
  }
  return std::move(prepared.session);
}

std::uint32_t NextLine(const RunSession& session) {
  const std::int32_t next = session.NextBlock();
  return next == kNone ? 0 : session.SourceOf(next).line;
}

enum class Command { kInto, kOver, kOut };

StopReason Do(RunSession& session, Command command) {
  switch (command) {
    case Command::kInto:
      return session.StepInto();
    case Command::kOver:
      return session.StepOver();
    case Command::kOut:
      return session.StepOut();
  }
  return StopReason::kAlarm;
}

struct StepCase {
  const char* name;
  std::uint32_t from;  // run to this line first
  Command command;
  std::uint32_t next;  // the line about to run afterwards
  std::size_t levels;  // the stack's depth afterwards
};

class Steps : public testing::TestWithParam<StepCase> {};

TEST_P(Steps, StopAtTheRightBlock) {
  const StepCase& c = GetParam();
  auto session = SessionOf(kCalls);
  if (c.from != 2) {
    ASSERT_EQ(session->RunTo({0, c.from}), StopReason::kDone);
  }
  ASSERT_EQ(NextLine(*session), c.from);
  EXPECT_EQ(Do(*session, c.command), StopReason::kDone);
  EXPECT_EQ(NextLine(*session), c.next);
  EXPECT_EQ(session->Stack().size(), c.levels);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(RunSession, Steps, testing::Values(
    StepCase{"IntoPlainBlock",         2, Command::kInto, 3, 1},
    StepCase{"OverPlainBlock",         2, Command::kOver, 3, 1},
    StepCase{"OverMacroCall",          4, Command::kOver, 5, 1},
    StepCase{"OverSubprogramCall",     5, Command::kOver, 6, 1},
    StepCase{"OverCallThatCallsTwice", 14, Command::kOver, 15, 2},
    StepCase{"IntoMacroCall",          4, Command::kInto, 9, 2},
    StepCase{"IntoSubprogramCall",     5, Command::kInto, 13, 2},
    StepCase{"IntoReturn",             11, Command::kInto, 5, 1},
    StepCase{"OutOfMacro",             10, Command::kOut, 5, 1},
    StepCase{"OutOfSubprogram",        13, Command::kOut, 6, 1},
    StepCase{"OutOfInnermostOnly",     20, Command::kOut, 18, 3}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// G66 calls its macro after each move: the move's block is a call to step over or into.
TEST(RunSession, ModalCallAfterAMoveIsACall) {
  auto session = SessionOf(
      "O0001\n"          // 1
      "G66 P9000 A1.\n"  // 2
      "G01 X1. F100.\n"  // 3
      "G01 X2.\n"        // 4
      "G67\n"            // 5
      "M30\n"            // 6
      "O9000\n"          // 7
      "#100=#100+#1\n"   // 8
      "M99\n");          // 9
  ASSERT_EQ(session->RunTo({0, 3}), StopReason::kDone);
  EXPECT_EQ(session->StepOver(), StopReason::kDone);
  EXPECT_EQ(NextLine(*session), 4U);
  EXPECT_EQ(session->Variables().Text(100), "1");
  EXPECT_EQ(session->StepInto(), StopReason::kDone);
  EXPECT_EQ(NextLine(*session), 8U);
  EXPECT_EQ(session->Stack().size(), 2U);
}

TEST(RunSession, StepOutOfTheMainProgramEndsTheRun) {
  auto session = SessionOf(kCalls);
  EXPECT_EQ(session->StepOut(), StopReason::kEnded);
  EXPECT_EQ(session->State(), RunState::kEnded);
  EXPECT_EQ(session->StepInto(), StopReason::kEnded);  // nothing left to do
}

TEST(RunSession, BreakpointsStopInsideCalledProgramsOnce) {
  auto session = SessionOf(kCalls);
  session->SetBreakpoint({0, 10}, true);
  session->SetBreakpoint({0, 20}, true);
  session->SetBreakpoint({0, 6}, true);
  session->SetBreakpoint({0, 6}, false);
  EXPECT_EQ(session->Run(), StopReason::kBreakpoint);
  EXPECT_EQ(NextLine(*session), 10U);
  // Continuing leaves the breakpoint it stands on; step over a call stops inside it too.
  ASSERT_EQ(session->RunTo({0, 5}), StopReason::kDone);
  EXPECT_EQ(session->StepOver(), StopReason::kBreakpoint);
  EXPECT_EQ(NextLine(*session), 20U);
  EXPECT_EQ(session->Run(), StopReason::kEnded);
  EXPECT_EQ(session->Variables().Text(101), "3");
  EXPECT_EQ(session->Variables().Text(102), "5");
  EXPECT_EQ(session->Variables().Text(104), "5");
}

TEST(RunSession, RunToALineWithoutABlockRunsToTheEnd) {
  auto session = SessionOf(kCalls);
  EXPECT_EQ(session->RunTo({0, 8}), StopReason::kEnded);  // "O9010" is no block
}

TEST(RunSession, StackShowsEachLevelsProgramAndLine) {
  auto session = SessionOf(kCalls);
  ASSERT_EQ(session->RunTo({0, 20}), StopReason::kDone);
  const std::vector<StackLevel> stack = session->Stack();
  ASSERT_EQ(stack.size(), 4U);
  const std::pair<std::int32_t, std::uint32_t> expected[] = {
      {1, 5}, {2000, 14}, {2001, 17}, {9011, 20}};
  for (std::size_t level = 0; level < stack.size(); ++level) {
    EXPECT_EQ(stack[level].level, static_cast<int>(level));
    EXPECT_EQ(stack[level].program, expected[level].first) << "level " << level;
    EXPECT_EQ(stack[level].source.line, expected[level].second) << "level " << level;
  }
}

// M98 shares its caller's locals; G65 gives the callee its own, the caller's kept aside.
TEST(RunSession, LocalsPerLevel) {
  auto session = SessionOf(kCalls);
  ASSERT_EQ(session->RunTo({0, 10}), StopReason::kDone);
  RunSession::Locals main = session->LocalsOf(0);
  RunSession::Locals macro = session->LocalsOf(1);
  EXPECT_EQ(main[0].number, 5);
  EXPECT_TRUE(main[1].empty);
  EXPECT_EQ(macro[0].number, 1);
  EXPECT_EQ(macro[1].number, 2);
  EXPECT_EQ(macro[2].number, 3);

  ASSERT_EQ(session->RunTo({0, 20}), StopReason::kDone);
  for (int level = 0; level < 3; ++level) {
    EXPECT_EQ(session->LocalsOf(level)[0].number, 5) << "level " << level;
    EXPECT_TRUE(session->LocalsOf(level)[2].empty) << "the macro's #3 is gone, level " << level;
  }
  EXPECT_EQ(session->LocalsOf(3)[0].number, 5);  // A#1 passed the caller's #1
  EXPECT_TRUE(session->LocalsOf(3)[1].empty);
}

TEST(RunSession, TellsWhichVariablesTheLastCommandWrote) {
  VarValues start;
  start.Set(500, 42);
  auto session = SessionOf(kCalls, start);
  EXPECT_EQ(session->Variables().Text(500), "42");
  ASSERT_EQ(session->StepInto(), StopReason::kDone);
  EXPECT_TRUE(session->ChangedByLastCommand().test(1));
  ASSERT_EQ(session->StepOver(), StopReason::kDone);
  EXPECT_FALSE(session->ChangedByLastCommand().test(1));
  EXPECT_TRUE(session->ChangedByLastCommand().test(101));
  ASSERT_EQ(session->StepOver(), StopReason::kDone);  // over the macro call
  EXPECT_TRUE(session->ChangedByLastCommand().test(101));
  EXPECT_TRUE(session->ChangedByLastCommand().test(3));
  EXPECT_FALSE(session->Variables().IsChanged(500));
}

TEST(RunSession, AlarmShowsWhereTheRunStopped) {
  auto session = SessionOf("O0001\nG65 P9000\nM30\nO9000\n#1=1\n#3000=1(TOO DEEP)\nM99\n");
  EXPECT_EQ(session->Run(), StopReason::kAlarm);
  EXPECT_EQ(session->LastStep().alarm, "3001 TOO DEEP");
  EXPECT_EQ(session->NextBlock(), kNone);
  const std::vector<StackLevel> stack = session->Stack();
  ASSERT_EQ(stack.size(), 2U);
  EXPECT_EQ(stack[1].source.line, 6U);
}

// X stays within the eight digits a word holds, so the loop never ends by itself.
constexpr const char* kEndlessLoop =
    "WHILE[1EQ1]DO1\n"
    "G01 X[#100MOD1000] F100.\n"
    "#100=#100+1\n"
    "END1\n"
    "M30\n";

TEST(RunSession, StopFromAnotherThreadEndsARunAtOnce) {
  auto session = SessionOf(kEndlessLoop);
  std::atomic<std::uint64_t> moves{0};
  session->SetObserver([&moves](const StepResult& step) {
    moves.fetch_add(step.moves.size(), std::memory_order_relaxed);
  });
  StopReason reason = StopReason::kDone;
  std::thread worker([&] { reason = session->Run(); });
  // The run goes on while this thread looks, its moves reported step by step.
  std::uint64_t seen = 0;
  for (int look = 0; look < 3; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_GT(moves.load(std::memory_order_relaxed), seen);
    seen = moves.load(std::memory_order_relaxed);
  }
  const auto asked = std::chrono::steady_clock::now();
  session->RequestStop();
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
  EXPECT_EQ(reason, StopReason::kStopped);
  EXPECT_GT(session->Variables().Value(100), 0);
  // The stop was used up: the next command runs.
  EXPECT_EQ(session->StepInto(), StopReason::kDone);
}

TEST(RunSession, StopAskedBeforeACommandEndsItBeforeItsFirstBlock) {
  auto session = SessionOf(kEndlessLoop);
  session->RequestStop();
  EXPECT_EQ(session->Run(), StopReason::kStopped);
  EXPECT_EQ(NextLine(*session), 1U);
  session->RequestStop();
  session->ClearStop();
  EXPECT_EQ(session->StepInto(), StopReason::kDone);
}

// Memory that runs out during a command ends the run with an alarm, not the program that
// runs it; the run hands nothing back, as what it was doing may be half done.
TEST(RunSession, OutOfMemoryEndsTheRun) {
  auto session = SessionOf("#100=1\n#101=2\n#102=3\nM30\n");
  ASSERT_EQ(session->StepInto(), StopReason::kDone);
  session->SetObserver([](const StepResult&) { throw std::bad_alloc(); });
  EXPECT_EQ(session->Run(), StopReason::kAlarm);
  EXPECT_EQ(session->State(), RunState::kAlarm);
  EXPECT_EQ(session->LastStep().alarm, "out of memory");
  EXPECT_EQ(session->NextBlock(), kNone);
  session->SetObserver({});
  EXPECT_EQ(session->StepInto(), StopReason::kAlarm);  // over for good
  EXPECT_TRUE(session->HandBack().empty());
}

// What a run hands back: the commons that its setup, its start values or its blocks set
// or emptied; never the main program's locals, which start empty or from the start values.
struct HandBackCase {
  const char* name;
  const char* setup;  // "" for none
  std::vector<std::string> startValues;
  const char* program;
  std::string handedBack;  // "#n=text" of each, in order
};

class HandBack : public testing::TestWithParam<HandBackCase> {};

std::string HandedBack(const RunSession& session) {
  std::string text;
  VarValues shown;
  for (const CommonValue& common : session.HandBack()) {
    shown.Set(common.number, common.value);
    text += Concat(text.empty() ? "" : " ", '#', common.number, '=', shown.Text(common.number));
  }
  return text;
}

TEST_P(HandBack, CommonsTheRunSetOrEmptied) {
  const HandBackCase& c = GetParam();
  VarValues start;
  start.Set(1, 5);  // a calculator's #1: no local of the program
  start.Set(33, 6);
  start.Set(600, 4);
  start.Set(700, 8);
  RunRequest request;
  request.programs.push_back({"test.nc", c.program});
  if (*c.setup != '\0') {
    request.setup = NamedText{"setup.txt", c.setup};
  }
  request.startValues = c.startValues;
  request.variables = start;
  PreparedRun prepared = PrepareRun(std::move(request));
  ASSERT_FALSE(prepared.error) << prepared.error->text;
  EXPECT_EQ(prepared.session->RunToEnd([](const StepResult&) {}).state, RunState::kEnded);
  EXPECT_EQ(HandedBack(*prepared.session), c.handedBack);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(RunRequest, HandBack, testing::Values(
    HandBackCase{"LocalsStartEmpty",           "", {}, "#50=#1\n#150=#33+7\n", "#50= #150=7"},
    HandBackCase{"LocalsNeverGoBack",          "", {}, "#1=2\n#33=3\n#34=4\n", "#34=4"},
    HandBackCase{"StartValueGivesALocal",      "", {"#1=2*2"}, "#50=#1\n", "#50=4"},
    HandBackCase{"StartValueOfACommonGoesBack", "", {"#500=#600+1"}, "M30\n", "#500=5"},
    HandBackCase{"SetupBeforeStartValues",     "#500=3\n#2=1\n", {"#501=#500*2"}, "#50=#2\n",
                 "#50=1 #500=3 #501=6"},
    HandBackCase{"EmptiedCommonGoesBackVacant", "", {}, "#600=#0\n", "#600="},
    HandBackCase{"UntouchedCommonStays",       "", {}, "#800=#700\n", "#800=8"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Why a run cannot start, worded once for both front ends.
struct PrepareCase {
  const char* name;
  RunRequest request;
  PrepareFault fault;
  std::string text;
  friend void PrintTo(const PrepareCase& c, std::ostream* out) { *out << c.name; }
};

RunRequest RequestOf(std::string program) {
  RunRequest request;
  request.programs.push_back({"test.nc", std::move(program)});
  request.startValuesName = "--set";
  return request;
}
RunRequest With(RunRequest request, auto change) {
  change(request);
  return request;
}

class PrepareErrors : public testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareErrors, SayWhatAndWhere) {
  const PrepareCase& c = GetParam();
  const PreparedRun prepared = PrepareRun(c.request);
  ASSERT_TRUE(prepared.error);
  EXPECT_FALSE(prepared.session);
  EXPECT_EQ(prepared.error->fault, c.fault);
  EXPECT_EQ(prepared.error->text, c.text);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(RunRequest, PrepareErrors, testing::Values(
    PrepareCase{"UnreadableFile",
        With(RequestOf(""), [](RunRequest& r) { r.programs = {{"/nonexistent/missing.nc", {}}}; }),
        PrepareFault::kUnreadable, "/nonexistent/missing.nc: cannot read: No such file or directory"},
    PrepareCase{"BrokenStructure", RequestOf("#1=1\nEND1\n"), PrepareFault::kStructure,
        "test.nc:2: alarm: END1 without DO1"},
    PrepareCase{"NoProgram", RequestOf("(ONLY A COMMENT)\n%\n"), PrepareFault::kStructure,
        "test.nc: alarm: the file holds no program"},
    PrepareCase{"CallThatIsNoCall",
        With(RequestOf("G01 X1\n"), [](RunRequest& r) { r.call = NamedText{"--call", "G01 X1"}; }),
        PrepareFault::kRequest,
        "--call 'G01 X1': needs one G65 or M98 block, as in --call 'G65 P9010 A1 B2'"},
    PrepareCase{"StartValueThatFails",
        With(RequestOf("M30\n"), [](RunRequest& r) { r.startValues = {"#1=1/0"}; }),
        PrepareFault::kRequest, "--set '#1=1/0': Division by Zero"},
    PrepareCase{"StartValueThatAssignsNothing",
        With(RequestOf("M30\n"), [](RunRequest& r) { r.startValues = {"5+3"}; }),
        PrepareFault::kRequest, "--set '5+3': not an assignment #i=expression"},
    PrepareCase{"StartValueTheMachineRefuses",
        With(RequestOf("M30\n"), [](RunRequest& r) { r.startValues = {"#5041=1"}; }),
        PrepareFault::kRequest, "--set '#5041=1': #5041 is read-only"},
    PrepareCase{"SetupLineThatIsNoValue",
        With(RequestOf("M30\n"), [](RunRequest& r) { r.setup = NamedText{"s.txt", "#1=1\nX\n"}; }),
        PrepareFault::kSetup, "s.txt: line 2: \"X\" is not #n=value"},
    PrepareCase{"SetupTheMachineRefuses",
        With(RequestOf("M30\n"), [](RunRequest& r) { r.setup = NamedText{"s.txt", "#5101=1\n"}; }),
        PrepareFault::kSetup, "s.txt:1: #5101 is not simulated"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Stepped or run to the end, a run stops at its block limit with the alarm that says so.
TEST(RunRequest, BlockLimitEndsEveryKindOfRun) {
  RunRequest request = RequestOf(kEndlessLoop);
  request.maxBlocks = 7;
  PreparedRun stepped = PrepareRun(request);
  ASSERT_TRUE(stepped.session);
  EXPECT_EQ(stepped.session->Run(), StopReason::kAlarm);
  EXPECT_EQ(stepped.session->LastStep().alarm, "block limit of 7 blocks reached");
  EXPECT_EQ(stepped.session->Machine().BlocksExecuted(), 7U);
  PreparedRun run = PrepareRun(request);
  ASSERT_TRUE(run.session);
  std::uint64_t steps = 0;
  EXPECT_EQ(run.session->RunToEnd([&](const StepResult&) { ++steps; }).alarm,
            "block limit of 7 blocks reached");
  EXPECT_EQ(steps, 7U);
  // A program that ends on its limit ends without the alarm.
  request.programs = {{"test.nc", "#1=1\n#2=2\n"}};
  request.maxBlocks = 2;
  EXPECT_EQ(PrepareRun(request).session->Run(), StopReason::kEnded);
}

}  // namespace
}  // namespace quelvar::program
