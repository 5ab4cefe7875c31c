#include "cli/eval_input.h"

#include <iostream>
#include <string>

namespace quelvar::cli {

namespace {

constexpr std::string_view kPrompt = "> ";

// A line ended by CR LF is the same input as one ended by LF.
std::string_view WithoutCr(std::string_view line) {
  return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

}  // namespace

void EvalLines(EvalExpression& engine) {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << engine.EvalStatement(WithoutCr(line)) << '\n';
  }
}

// Shows each result after "=", as the calculator's results pane does.
void EvalInteractive(EvalExpression& engine) {
  std::string line;
  while (std::cout << kPrompt << std::flush && std::getline(std::cin, line)) {
    std::cout << '=' << engine.EvalStatement(WithoutCr(line)) << '\n';
  }
  std::cout << '\n';
}

}  // namespace quelvar::cli
