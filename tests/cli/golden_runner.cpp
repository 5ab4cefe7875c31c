// Runs one golden session file through quelvar-eval and compares every output line.
//
// A golden file holds, one item per line:
//   // comment            ignored, as are blank lines
//   $ quelvar-eval ARGS   the options of the run, before the first input (optional)
//   > INPUT               one input line, exactly as it follows "> " (">" alone: empty line)
//   =RESULT               the output expected for the input above it, written as the
//                         calculator's results pane shows it
//
// Usage: golden_runner QUELVAR_EVAL GOLDEN_FILE

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"

namespace {

constexpr std::string_view kCommand = "$ quelvar-eval";

struct Step {
  int lineNumber = 0;
  std::string input;
  std::string expected;
  bool hasExpected = false;
};

struct Session {
  std::vector<std::string> args;
  std::vector<Step> steps;
};

std::vector<std::string> SplitWords(std::string_view text) {
  std::istringstream stream{std::string(text)};
  std::vector<std::string> words;
  for (std::string word; stream >> word;) {
    words.push_back(word);
  }
  return words;
}

// Adds one line of the file to the session; false when it breaks the format.
bool AddLine(std::string_view line, int lineNumber, Session& session) {
  if (line.empty() || line.starts_with("//")) {
    return true;
  }
  const bool awaitsResult = !session.steps.empty() && !session.steps.back().hasExpected;
  if (line.starts_with(kCommand) && session.steps.empty()) {
    session.args = SplitWords(line.substr(kCommand.size()));
    return true;
  }
  if (line.starts_with('>') && !awaitsResult) {
    line.remove_prefix(line.starts_with("> ") ? 2 : 1);
    session.steps.push_back({lineNumber, std::string(line), {}, false});
    return true;
  }
  if (line.starts_with('=') && awaitsResult) {
    session.steps.back().expected = line.substr(1);
    session.steps.back().hasExpected = true;
    return true;
  }
  return false;
}

bool ReadSession(const std::string& path, Session& session) {
  std::ifstream file(path);
  if (!file) {
    std::cerr << path << ": cannot open\n";
    return false;
  }
  int lineNumber = 0;
  for (std::string line; std::getline(file, line);) {
    if (!AddLine(line, ++lineNumber, session)) {
      std::cerr << path << ':' << lineNumber << ": not a golden line here: " << line << '\n';
      return false;
    }
  }
  if (session.steps.empty() || !session.steps.back().hasExpected) {
    std::cerr << path << ": every input needs its result line\n";
    return false;
  }
  return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

int Compare(const std::string& path, const Session& session,
            const quelvar::test_support::ProcessResult& result) {
  int failures = 0;
  const std::vector<std::string> got = SplitLines(result.out);
  for (std::size_t i = 0; i < session.steps.size(); ++i) {
    const Step& step = session.steps[i];
    const std::string actual = i < got.size() ? got[i] : "(no output line)";
    if (actual != step.expected) {
      std::cerr << path << ':' << step.lineNumber << ": " << step.input
                << "\n  expected =" << step.expected << "\n  got      =" << actual << '\n';
      ++failures;
    }
  }
  if (got.size() != session.steps.size() || (!result.out.empty() && result.out.back() != '\n')) {
    std::cerr << path << ": " << session.steps.size() << " inputs gave " << got.size()
              << " output lines\n";
    ++failures;
  }
  if (result.exitStatus != 0 || !result.err.empty()) {
    std::cerr << path << ": exit status " << result.exitStatus << ", stderr: " << result.err;
    ++failures;
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "Usage: golden_runner QUELVAR_EVAL GOLDEN_FILE\n";
    return 2;
  }
  Session session;
  if (!ReadSession(argv[2], session)) {
    return 2;
  }
  std::string input;
  for (const Step& step : session.steps) {
    input += step.input + '\n';
  }
  const auto result = quelvar::test_support::RunProcess(argv[1], session.args, input);
  return Compare(argv[2], session, result) == 0 ? 0 : 1;
}
