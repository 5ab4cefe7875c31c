// Runs one golden case through quelvar-run and compares what it writes: in-process through
// its library, or, given the program's path, as a user runs it.
//
// A golden case file holds, after optional "//" comment lines:
//   $ quelvar-run ARGS    the command line; 'single quotes' keep blanks inside one argument
//   === PATH              the lines up to the next section are written to PATH (relative to
//                         the case's own folder, where the command runs)
//   --- stdout            the lines expected on standard output
//   --- stderr            the lines expected on standard error (none when absent)
//   --- exit N            the exit status expected (0 when absent)
//   --- file PATH         the lines PATH must hold after the run
//
// Usage: golden_runner (--in-process | QUELVAR_RUN) CASE_FILE

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/run/run_programs.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace support = quelvar::test_support;

struct GoldenCase {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;  // written before the run
  std::string out;
  std::string err;
  int exitStatus = 0;
  std::map<std::string, std::string> expectedFiles;
};

std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false;
  bool inWord = false;
  for (const char c : text) {
    if (c == '\'') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) {
        args.push_back(current);
      }
      current.clear();
      inWord = false;
    } else {
      current += c;
      inWord = true;
    }
  }
  if (inWord) {
    args.push_back(current);
  }
  return args;
}

bool ReadCase(const std::string& path, GoldenCase& golden) {
  std::ifstream file(path);
  if (!file) {
    std::cerr << path << ": cannot open\n";
    return false;
  }
  std::string* section = nullptr;
  int lineNumber = 0;
  for (std::string line; std::getline(file, line);) {
    ++lineNumber;
    if (line.starts_with("$ quelvar-run")) {
      golden.args = SplitArguments(std::string_view(line).substr(13));
    } else if (line.starts_with("=== ")) {
      golden.files.emplace_back(line.substr(4), "");
      section = &golden.files.back().second;
    } else if (line == "--- stdout") {
      section = &golden.out;
    } else if (line == "--- stderr") {
      section = &golden.err;
    } else if (line.starts_with("--- exit ")) {
      golden.exitStatus = std::stoi(line.substr(9));
      section = nullptr;
    } else if (line.starts_with("--- file ")) {
      section = &golden.expectedFiles[line.substr(9)];
    } else if (section != nullptr) {
      *section += line + "\n";
    } else if (!line.starts_with("//") && !line.empty()) {
      std::cerr << path << ':' << lineNumber << ": not a golden line here: " << line << '\n';
      return false;
    }
  }
  return true;
}

// The variables file ends its lines with CR LF; the case file holds them as plain lines.
std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

bool Compare(std::string_view what, const std::string& expected, const std::string& actual) {
  if (expected == actual) {
    return true;
  }
  std::cerr << "--- " << what << " expected:\n"
            << expected << "--- " << what << " got:\n"
            << actual;
  return false;
}

constexpr std::string_view kInProcess = "--in-process";

support::ProcessResult RunInProcess(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  std::istringstream in;  // the cases give no standard input
  std::ostringstream out;
  std::ostringstream err;
  support::ProcessResult result;
  result.exitStatus = quelvar::cli::RunMain(argv, in, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: golden_runner (--in-process | QUELVAR_RUN) CASE_FILE\n";
    return 2;
  }
  const bool inProcess = argv[1] == kInProcess;
  const std::string program = inProcess ? "" : std::filesystem::absolute(argv[1]).string();
  GoldenCase golden;
  if (!ReadCase(argv[2], golden)) {
    return 1;
  }
  const support::TempFolder folder;
  for (const auto& [path, text] : golden.files) {
    std::filesystem::create_directories((folder.Path() / path).parent_path());
    support::WriteFile(folder.Path() / path, text);
  }
  std::filesystem::current_path(folder.Path());
  const support::ProcessResult result =
      inProcess ? RunInProcess(golden.args) : support::RunProcess(program, golden.args, "");
  bool ok = Compare("stdout", golden.out, result.out);
  ok = Compare("stderr", golden.err, result.err) && ok;
  ok = Compare("exit status", std::to_string(golden.exitStatus) + "\n",
               std::to_string(result.exitStatus) + "\n") &&
       ok;
  for (const auto& [path, text] : golden.expectedFiles) {
    ok = Compare(path, text, WithoutCr(support::ReadFile(folder.Path() / path))) && ok;
  }
  std::filesystem::current_path("/");
  return ok ? 0 : 1;
}
