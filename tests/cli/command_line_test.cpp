/*
 * Checks ParseCommandLine against a table of argument lists. Each case copies its strings, points
 * an argv at them, and parses them with one fixed set of rules and a Recorder as the handler. It
 * then compares three things with the table: the returned action, the error text, and the ordered
 * record of what the handler received. The cases cover long names and unique prefixes, letters
 * with attached or following values, empty and missing values, handler refusal and "--". They also
 * cover -h and -V, which come back as actions even though kOptions lists neither.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelvar::cli {
namespace {

enum : int { kFile, kFast, kFormat };

// Two long names that share a start ("--f" names neither), one with a letter.
constexpr OptionSpec kOptions[] = {
    {kFile, "file", 'f', "a file name"},
    {kFast, "fast"},
    {kFormat, "format", 0, "a value"},
};

// What the parser handed over, in order, as "id=value" and "operand" texts.
class Recorder final : public CommandLineHandler {
 public:
  // Records "id=value" and refuses only the value "bad". The text returned becomes the parse
  // error, and an empty return lets parsing go on. In HandlerRefusal, "--file=bad" is recorded and
  // "--fast" is never reached.
  std::string Option(int id, std::string_view value) override {
    seen.push_back(std::to_string(id) + "=" + std::string(value));
    return value == "bad" ? "refused" : "";
  }
  // The prefix separates operands found after "--" ("after:") from those met among options
  // ("operand:").
  void Operand(std::string_view arg, bool afterOptions) override {
    seen.push_back((afterOptions ? "after:" : "operand:") + std::string(arg));
  }
  std::vector<std::string> seen;
};

struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  Action action;
  std::string error;
  std::vector<std::string> seen;
  // Makes gtest print only the case name, not its vectors.
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, HandsOverOptionsAndOperandsInOrder) {
  std::vector<std::string> args = GetParam().args;
  // argv points into the local copy `args`, which must outlive the parse; data() gives the
  // writable char* an argv holds.
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  Recorder recorder;
  // A dash and more is an option, but "-5..." is an operand.
  const CommandLineRules rules{
      kOptions, [](std::string_view arg) { return arg.size() >= 2 && !arg.starts_with("-5"); },
      /*emptyValueIsMissing=*/true};
  // The operand test rejects a lone "-", and anything starting "-5", so those are operands.
  const ParsedCommandLine parsed = ParseCommandLine(argv, rules, recorder);
  EXPECT_EQ(parsed.action, GetParam().action);
  EXPECT_EQ(parsed.error, GetParam().error);
  EXPECT_EQ(recorder.seen, GetParam().seen);
}

// Expected records are built from the ids rather than written as digits. kFormat is 2, so
// kFormatId is "2=".
const std::string kFileId = std::to_string(kFile) + "=";
const std::string kFastId = std::to_string(kFast) + "=";
const std::string kFormatId = std::to_string(kFormat) + "=";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Parse,
    ::testing::Values(
        ParseCase{"ValueAsNextArgument", {"--file", "a", "b"}, Action::kRun, "", {kFileId + "a", "operand:b"}},
        ParseCase{"ValueAfterEquals", {"--file=a=b"}, Action::kRun, "", {kFileId + "a=b"}},
        ParseCase{"ShortNameTakesNextArgument", {"-f", "--fast"}, Action::kRun, "", {kFileId + "--fast"}},
        ParseCase{"UniquePrefix", {"--fa", "--form=x", "--fi", "y"}, Action::kRun, "",
                  {kFastId, kFormatId + "x", kFileId + "y"}},
        ParseCase{"AmbiguousPrefixIsUnknown", {"--f"}, Action::kRun, "unknown option --f", {}},
        ParseCase{"LongerNameIsUnknown", {"--filex"}, Action::kRun, "unknown option --filex", {}},
        ParseCase{"FlagWithValueIsUnknown", {"--fast=1"}, Action::kRun, "unknown option --fast=1", {}},
        ParseCase{"UnknownLetter", {"-q"}, Action::kRun, "unknown option -q", {}},
        ParseCase{"ValueAttachedToLetter", {"-fa.txt", "-f-"}, Action::kRun, "", {kFileId + "a.txt", kFileId + "-"}},
        ParseCase{"FlagLetterWithMoreIsUnknown", {"-hx"}, Action::kRun, "unknown option -hx", {}},
        ParseCase{"MissingValueAtTheEnd", {"--format"}, Action::kRun, "--format needs a value", {}},
        ParseCase{"EmptyValueAfterEquals", {"--fi="}, Action::kRun, "--file needs a file name", {}},
        ParseCase{"EmptyNextValue", {"-f", ""}, Action::kRun, "-f needs a file name", {}},
        ParseCase{"HandlerRefusal", {"--file=bad", "--fast"}, Action::kRun, "refused", {kFileId + "bad"}},
        ParseCase{"DoubleDashEndsOptions", {"-5", "--", "--fast", "-"}, Action::kRun, "",
                  {"operand:-5", "after:--fast", "after:-"}},
        ParseCase{"HelpByLetter", {"-h"}, Action::kHelp, "", {}},
        ParseCase{"HelpByPrefix", {"--he"}, Action::kHelp, "", {}},
        ParseCase{"VersionByLetter", {"-V"}, Action::kVersion, "", {}},
        ParseCase{"VersionByName", {"--version"}, Action::kVersion, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace quelvar::cli
