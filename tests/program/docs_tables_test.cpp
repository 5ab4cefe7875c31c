// The tables of the user guide against the machine's own: the modal groups and the system
// variables of docs/quelvar-run.md. A G code, a group, a power-on code or a variable that
// one side has and the other lacks or gives otherwise fails the test, naming it.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "program/nc_state.h"
#include "program/system_variables.h"

namespace quelvar::program {
namespace {

using Row = std::vector<std::string>;

std::string ReadPage(const std::string& name) {
  std::ifstream file(std::string(QUELVAR_DOCS_DIR) + "/" + name);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The cells of a Markdown table row: "| a | b |" gives a and b.
Row Cells(std::string_view line) {
  Row cells;
  line = Trimmed(line);
  line.remove_prefix(1);
  while (!line.empty()) {
    const std::size_t bar = line.find('|');
    cells.emplace_back(Trimmed(line.substr(0, bar)));
    line.remove_prefix(bar == std::string_view::npos ? line.size() : bar + 1);
  }
  return cells;
}

// The body rows of the table whose header row is `header` ("| Group | Codes |"); none when
// the page lacks it.
std::vector<Row> ReadTable(std::string_view page, std::string_view header) {
  std::vector<Row> rows;
  std::size_t at = page.find(header);
  if (at == std::string_view::npos) {
    return rows;
  }
  at = page.find('\n', page.find('\n', at) + 1);  // past the header and the |---| line
  while (at != std::string_view::npos && at + 1 < page.size() && page[at + 1] == '|') {
    const std::size_t end = page.find('\n', at + 1);
    rows.push_back(Cells(page.substr(at + 1, end - at - 1)));
    at = end;
  }
  return rows;
}

// Where two maps differ, one line per key: "KEY: the docs A, the machine B".
template <typename Key, typename Value>
std::string Differences(const std::map<Key, Value>& docs, const std::map<Key, Value>& machine,
                        const Value& none) {
  std::map<Key, std::pair<Value, Value>> both;
  for (const auto& [key, value] : docs) {
    both[key] = {value, none};
  }
  for (const auto& [key, value] : machine) {
    both.try_emplace(key, none, none).first->second.second = value;
  }
  std::ostringstream out;
  for (const auto& [key, values] : both) {
    if (values.first != values.second) {
      out << key << ": the docs " << values.first << ", the machine " << values.second << "\n";
    }
  }
  return out.str();
}

// ---- Modal groups ----

constexpr int kGroups = 30;  // #4001 to #4030
constexpr std::string_view kOneShot = "one-shot";

// "G00", "G54.1": a G code as the guide writes it, from ten times its number.
std::string GText(int tenths) {
  char text[16];
  if (tenths % 10 == 0) {
    std::snprintf(text, sizeof text, "G%02d", tenths / 10);
  } else {
    std::snprintf(text, sizeof text, "G%02d.%d", tenths / 10, tenths % 10);
  }
  return text;
}

// Each G code with its group: the group's number as two digits, or "one-shot".
using GroupOf = std::map<std::string, std::string>;

struct ModalTable {
  GroupOf groupOf;
  std::map<std::string, std::string> powerOn;  // by group
};

std::string GroupName(int group) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", group);
  return text;
}

// The machine's table, found through what it accepts as a power-on code: a modal code
// becomes the code of its group, a one-shot code is refused as such.
ModalTable MachineModalTable() {
  ModalTable table;
  const NcState atPowerOn;
  for (int group = 1; group <= kGroups; ++group) {
    if (const std::optional<double> code = atPowerOn.ModalValue(group)) {
      table.powerOn[GroupName(group)] = GText(static_cast<int>(*code * 10 + 0.5));
    }
  }
  for (int tenths = 0; tenths < 1000; ++tenths) {
    NcState nc;
    const std::optional<std::string> refused = nc.SetPowerOnCodes(GText(tenths));
    if (refused) {
      if (refused->find("acts in its block only") != std::string::npos) {
        table.groupOf[GText(tenths)] = kOneShot;
      }
      continue;
    }
    for (int group = 1; group <= kGroups; ++group) {
      if (nc.ModalValue(group) == tenths / 10.0) {
        table.groupOf[GText(tenths)] = GroupName(group);
      }
    }
  }
  return table;
}

// "G73 G74 G80 to G89", "G54 to G59, G54.1": the codes of a cell, a range "to" in whole
// numbers.
std::vector<std::string> CodesOf(std::string_view cell) {
  std::vector<std::string> codes;
  bool range = false;
  std::istringstream words{std::string(cell)};
  for (std::string word; words >> word;) {
    if (word.back() == ',') {
      word.pop_back();
    }
    if (word == "to") {
      range = true;
      continue;
    }
    if (range && !codes.empty()) {
      const int from = std::stoi(codes.back().substr(1));
      for (int code = from + 1; code < std::stoi(word.substr(1)); ++code) {
        codes.push_back(GText(code * 10));
      }
    }
    codes.push_back(word);
    range = false;
  }
  return codes;
}

ModalTable DocsModalTable() {
  ModalTable table;
  for (const Row& row : ReadTable(ReadPage("quelvar-run.md"), "| Group | Codes | At power-on |")) {
    if (row.size() != 3) {
      ADD_FAILURE() << "a row of the modal groups does not have three cells: " << row.size();
      continue;
    }
    for (const std::string& code : CodesOf(row[1])) {
      table.groupOf[code] = row[0];
    }
    if (!row[2].empty()) {
      table.powerOn[row[0]] = row[2];
    }
  }
  return table;
}

TEST(DocsTables, ModalGroupsAreTheMachines) {
  const ModalTable docs = DocsModalTable();
  const ModalTable machine = MachineModalTable();
  ASSERT_FALSE(docs.groupOf.empty()) << "no table of modal groups in docs/quelvar-run.md";
  ASSERT_FALSE(machine.groupOf.empty());
  EXPECT_EQ(Differences(docs.groupOf, machine.groupOf, std::string("none")), "")
      << "G codes and their groups differ";
  EXPECT_EQ(Differences(docs.powerOn, machine.powerOn, std::string("none")), "")
      << "power-on codes (by group) differ";
}

// ---- System variables ----

constexpr int kFirstNumber = SystemVariables::kFirst;
constexpr int kLastNumber = 99999;
constexpr double kProbe = 2.5;

// How a program gets at a variable, in the guide's words; "none" when it is not simulated.
// The probe's writes change values only, never whether a number is simulated, so one
// machine serves every number.
std::string MachineAccess(SystemVariables& vars, int number) {
  const std::optional<std::string> writeAlarm = vars.Write(number, kProbe);
  if (!writeAlarm) {
    const VariableRead read = vars.Read(number);
    return read.alarm.empty() && read.value == kProbe ? "read, write" : "written, not read back";
  }
  if (writeAlarm->find("is read-only") == std::string::npos) {
    return "none";
  }
  const VariableRead read = vars.Read(number);
  if (read.alarm.empty()) {
    return "read";
  }
  if (read.alarm.find("needs a value before the run") == std::string::npos) {
    return "none";
  }
  const bool given = !vars.Preset(number, kProbe) && vars.Read(number).value == kProbe;
  return given ? "given" : "not given by a preset";
}

std::optional<int> NumberOf(std::string_view text) {
  int number = 0;
  text = Trimmed(text);
  if (text.empty() || text.front() != '#') {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

struct NumberRange {
  int first = 0;
  int last = 0;
  bool afterEllipsis = false;  // "#5201–#5209, #5221–#5229 … #5321–#5329"
};

// "#5001–#5009" or "#3007".
std::optional<NumberRange> RangeOf(std::string_view item) {
  constexpr std::string_view kDash = "\u2013";
  const std::size_t dash = item.find(kDash);
  const std::optional<int> first = NumberOf(item.substr(0, dash));
  const std::optional<int> last =
      dash == std::string_view::npos ? first : NumberOf(item.substr(dash + kDash.size()));
  if (!first || !last || *last < *first) {
    return std::nullopt;
  }
  return NumberRange{*first, *last, false};
}

// The ranges of a cell, separated by commas; an ellipsis between two ranges stands for
// those that follow on at the step of the two before it.
std::optional<std::vector<NumberRange>> RangesOf(std::string_view cell) {
  constexpr std::string_view kEllipsis = "\u2026";
  std::vector<NumberRange> ranges;
  bool afterEllipsis = false;
  while (!cell.empty()) {
    const std::size_t comma = cell.find(',');
    const std::size_t ellipsis = cell.find(kEllipsis);
    const std::size_t end = std::min(comma, ellipsis);
    std::optional<NumberRange> range = RangeOf(cell.substr(0, end));
    if (!range) {
      return std::nullopt;
    }
    range->afterEllipsis = afterEllipsis;
    ranges.push_back(*range);
    afterEllipsis = end != std::string_view::npos && end == ellipsis;
    cell.remove_prefix(
        end == std::string_view::npos ? cell.size() : end + (afterEllipsis ? kEllipsis.size() : 1));
  }
  return ranges;
}

// Every number of a cell's ranges, the ones an ellipsis stands for included; nothing when
// the cell cannot be read.
std::optional<std::vector<int>> NumbersOf(std::string_view cell) {
  const std::optional<std::vector<NumberRange>> ranges = RangesOf(cell);
  if (!ranges) {
    return std::nullopt;
  }
  std::vector<NumberRange> all;
  for (const NumberRange& range : *ranges) {
    if (range.afterEllipsis) {
      if (all.size() < 2) {
        return std::nullopt;
      }
      const NumberRange before = all.back();
      const int step = before.first - all[all.size() - 2].first;
      if (step <= 0 || (range.first - before.first) % step != 0 ||
          range.last - range.first != before.last - before.first) {
        return std::nullopt;
      }
      for (int first = before.first + step; first < range.first; first += step) {
        all.push_back({first, first + before.last - before.first, false});
      }
    }
    all.push_back(range);
  }
  std::vector<int> numbers;
  for (const NumberRange& range : all) {
    for (int number = range.first; number <= range.last; ++number) {
      numbers.push_back(number);
    }
  }
  return numbers;
}

std::string AccessIn(const std::map<int, std::string>& table, int number) {
  const auto found = table.find(number);
  return found == table.end() ? "none" : found->second;
}

// Where the two differ, consecutive numbers with the same difference written once:
// "#4004-#4006: the docs read, the machine none".
std::string NumberDifferences(const std::map<int, std::string>& docs,
                              const std::map<int, std::string>& machine) {
  std::map<int, std::string> all = docs;
  all.insert(machine.begin(), machine.end());
  std::ostringstream out;
  int first = 0;
  int last = -2;
  std::pair<std::string, std::string> span;
  const auto flush = [&] {
    if (span.first != span.second) {
      out << "#" << first << (last > first ? "-#" + std::to_string(last) : "") << ": the docs "
          << span.first << ", the machine " << span.second << "\n";
    }
  };
  for (const auto& entry : all) {
    const int number = entry.first;
    std::pair<std::string, std::string> both{AccessIn(docs, number), AccessIn(machine, number)};
    if (number != last + 1 || both != span) {
      flush();
      first = number;
      span = std::move(both);
    }
    last = number;
  }
  flush();
  return out.str();
}

TEST(DocsTables, SystemVariablesAreTheRunnersNumberByNumber) {
  std::map<int, std::string> docs;
  for (const Row& row : ReadTable(ReadPage("quelvar-run.md"), "| Variables | Meaning | Access |")) {
    const std::optional<std::vector<int>> numbers = NumbersOf(row.at(0));
    if (!numbers) {
      ADD_FAILURE() << "cannot read the variables \"" << row.at(0) << "\"";
      continue;
    }
    for (const int number : *numbers) {
      if (!docs.emplace(number, row.at(2)).second) {
        ADD_FAILURE() << "#" << number << " is in the table twice";
      }
    }
  }
  ASSERT_FALSE(docs.empty()) << "no table of system variables in docs/quelvar-run.md";

  std::map<int, std::string> machine;
  NcState nc;
  SystemVariables vars(nc);
  for (int number = kFirstNumber; number <= kLastNumber; ++number) {
    if (std::string access = MachineAccess(vars, number); access != "none") {
      machine[number] = std::move(access);
    }
  }
  EXPECT_EQ(NumberDifferences(docs, machine), "") << "system variables and their access differ";
}

// The reading of the guide's notation itself, so that a fault in it cannot hide one in
// the tables.
TEST(DocsTables, NotationOfTheVariablesIsRead) {
  EXPECT_EQ(NumbersOf("#3007"), (std::vector<int>{3007}));
  EXPECT_EQ(NumbersOf("#3001, #3002"), (std::vector<int>{3001, 3002}));
  EXPECT_EQ(NumbersOf("#10\u2013#12, #20\u2013#22 \u2026 #40\u2013#42"),
            (std::vector<int>{10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42}));
  EXPECT_EQ(NumbersOf("#10\u2013#12 \u2026 #40\u2013#42"), std::nullopt);  // no step to follow
  EXPECT_EQ(NumbersOf("#12\u2013#10"), std::nullopt);
  EXPECT_EQ(NumbersOf("4001"), std::nullopt);
  EXPECT_EQ(CodesOf("G54 to G57, G54.1"),
            (std::vector<std::string>{"G54", "G55", "G56", "G57", "G54.1"}));
}

}  // namespace
}  // namespace quelvar::program
