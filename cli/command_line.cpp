#include "cli/command_line.h"

#include <array>
#include <ostream>

#include "cli/report.h"

namespace quelvar::cli {

namespace {

enum : int { kHelpId = -1, kVersionId = -2 };

constexpr OptionSpec kCommonOptions[] = {
    {kHelpId, "help", 'h'},
    {kVersionId, "version", 'V'},
};

using OptionTable = std::span<const OptionSpec>;

// The program's own options, then those every program has.
std::array<OptionTable, 2> Tables(const CommandLineRules& rules) {
  return {rules.options, OptionTable(kCommonOptions)};
}

// The option `name` names: itself, or the one option it is a prefix of; nullptr when it
// names none or several.
const OptionSpec* FindLong(std::string_view name, const CommandLineRules& rules) {
  const OptionSpec* prefixOf = nullptr;
  int prefixCount = 0;
  for (const OptionTable table : Tables(rules)) {
    for (const OptionSpec& option : table) {
      if (option.longName == name) {
        return &option;
      }
      if (option.longName.starts_with(name)) {
        prefixOf = &option;
        ++prefixCount;
      }
    }
  }
  return prefixCount == 1 ? prefixOf : nullptr;
}

const OptionSpec* FindShort(char name, const CommandLineRules& rules) {
  for (const OptionTable table : Tables(rules)) {
    for (const OptionSpec& option : table) {
      if (option.shortName != 0 && option.shortName == name) {
        return &option;
      }
    }
  }
  return nullptr;
}

class Parser {
 public:
  Parser(std::span<char* const> args, const CommandLineRules& rules, CommandLineHandler& handler)
      : rest_(args), rules_(rules), handler_(handler) {}

  ParsedCommandLine Parse() {
    bool optionsEnded = false;
    while (!rest_.empty() && parsed_.error.empty()) {
      const std::string_view arg = Take();
      if (optionsEnded || !IsOption(arg)) {
        handler_.Operand(arg, optionsEnded);
      } else if (arg == "--") {
        optionsEnded = true;
      } else if (arg.starts_with("--")) {
        parsed_.error = ApplyLong(arg);
      } else {
        parsed_.error = ApplyShort(arg);
      }
    }
    return parsed_;
  }

 private:
  std::string_view Take() {
    const std::string_view arg = rest_.front();
    rest_ = rest_.subspan(1);
    return arg;
  }

  bool IsOption(std::string_view arg) const {
    return arg.starts_with("--") || (arg.starts_with('-') && rules_.isShortOption(arg));
  }

  // "--name", "--name=VALUE", or "--name VALUE" for an option that takes a value.
  std::string ApplyLong(std::string_view arg) {
    const std::size_t equals = arg.find('=');
    const OptionSpec* option = FindLong(arg.substr(2, equals - 2), rules_);
    const bool hasValue = equals != std::string_view::npos;
    if (option == nullptr || (hasValue && option->needs.empty())) {
      return "unknown option " + std::string(arg);
    }
    const std::string shown = "--" + std::string(option->longName);
    if (option->needs.empty()) {
      return Apply(*option, {});
    }
    if (hasValue) {
      return ApplyValue(*option, shown, arg.substr(equals + 1));
    }
    return ApplyNextValue(*option, shown);
  }

  // "-x", "-x VALUE", or "-xVALUE" for an option that takes a value.
  std::string ApplyShort(std::string_view arg) {
    const OptionSpec* option = arg.size() >= 2 ? FindShort(arg[1], rules_) : nullptr;
    const bool attached = arg.size() > 2;
    if (option == nullptr || (attached && option->needs.empty())) {
      return "unknown option " + std::string(arg);
    }
    if (option->needs.empty()) {
      return Apply(*option, {});
    }
    if (attached) {
      return Apply(*option, arg.substr(2));
    }
    return ApplyNextValue(*option, arg);
  }

  std::string ApplyNextValue(const OptionSpec& option, std::string_view shown) {
    if (rest_.empty() || (rules_.emptyValueIsMissing && rest_.front()[0] == '\0')) {
      return std::string(shown) + " needs " + std::string(option.needs);
    }
    return Apply(option, Take());
  }

  std::string ApplyValue(const OptionSpec& option, std::string_view shown, std::string_view value) {
    if (value.empty()) {
      return std::string(shown) + " needs " + std::string(option.needs);
    }
    return Apply(option, value);
  }

  std::string Apply(const OptionSpec& option, std::string_view value) {
    switch (option.id) {
      case kHelpId:
        parsed_.action = Action::kHelp;
        return {};
      case kVersionId:
        parsed_.action = Action::kVersion;
        return {};
      default:
        return handler_.Option(option.id, value);
    }
  }

  std::span<char* const> rest_;
  const CommandLineRules& rules_;
  CommandLineHandler& handler_;
  ParsedCommandLine parsed_;
};

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<char* const> args, const CommandLineRules& rules,
                                   CommandLineHandler& handler) {
  return Parser(args, rules, handler).Parse();
}

void ReportUsageError(std::ostream& err, std::string_view program, std::string_view error,
                      std::string_view usage) {
  ReportError(err, program, error);
  err << usage << "Try '" << program << " --help' for more information.\n";
}

}  // namespace quelvar::cli
