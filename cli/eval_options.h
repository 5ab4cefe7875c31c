// quelvar-eval's command line: what the user asked for, and the usage and help texts.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quelvar::cli {

enum class Action { kRun, kHelp, kVersion };

struct EvalOptions {
  Action action = Action::kRun;
  bool fanucAtan = true;
  std::optional<std::filesystem::path> varsFile;
  std::vector<std::string_view> expressions;
};

struct ParsedArguments {
  EvalOptions options;
  std::string error;  // a usage error when not empty
};

inline constexpr std::string_view kProgram = "quelvar-eval";

// `args` without the program name; the views point into `args`.
ParsedArguments ParseArguments(std::span<char* const> args);

std::string_view UsageText();
std::string_view HelpText();

}  // namespace quelvar::cli
