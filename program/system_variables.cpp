#include "program/system_variables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <map>

#include "engine/numbers.h"
#include "program/concat.h"
#include "system/line_reader.h"

namespace quelvar::program {
namespace {

enum class Access : std::uint8_t {
  kRead,       // a program reads it
  kReadWrite,  // a program reads and writes it
  kGiven,      // a program reads it; only a value given before the run sets it
};

std::size_t Index(int value) {
  return static_cast<std::size_t>(value);
}

VariableRead Value(double value) {
  return {value, false, {}};
}

VariableRead NotSimulated(int number) {
  return {0, false, Concat("#", number, " is not simulated")};
}

VariableRead NotGiven(int number) {
  return {
      0, false,
      Concat("#", number, " is not simulated: an interface signal needs a value before the run")};
}

// The axis slot of axis number `axis` (1 to 9), when the machine has that axis.
std::optional<int> AxisSlot(const NcState& nc, int axis) {
  return axis >= 1 && axis <= nc.AxisCount() ? std::optional<int>(axis - 1) : std::nullopt;
}

// #4102 ... #4120 (and #4302 ... #4320): the code each number gives.
char RecordedLetter(int item) {
  constexpr std::pair<int, char> kLetters[] = {{102, 'B'}, {107, 'D'}, {108, 'E'}, {109, 'F'},
                                               {111, 'H'}, {113, 'M'}, {114, 'N'}, {115, 'O'},
                                               {119, 'S'}, {120, 'T'}};
  for (const auto& [number, letter] : kLetters) {
    if (number == item) {
      return letter;
    }
  }
  return 0;
}

// Without look-ahead the block being executed and the preceding block are the same: the
// last NC block executed. So #4001 and #4201 read alike.
VariableRead ModalInfo(const NcState& nc, int number) {
  const int item = (number - 4000) % 200;
  if (item >= 1 && item <= 30) {
    const std::optional<double> code = nc.ModalValue(item);
    return code ? Value(*code) : NotSimulated(number);
  }
  if (item == 130) {
    return Value(nc.AdditionalSystem());
  }
  const char letter = RecordedLetter(item);
  return letter != 0 ? Value(nc.LastValue(letter)) : NotSimulated(number);
}

// #5001 ... #5089: 20 numbers for each kind of position, axis number in the last digits.
// While cutter compensation holds a move back, the tool reads as standing beside that
// move's end point: where the control stops when a read ends its read-ahead.
VariableRead Position(const NcState& nc, int number) {
  const std::optional<int> slot = AxisSlot(nc, (number - 5000) % 20);
  if (!slot) {
    return NotSimulated(number);
  }
  switch ((number - 5001) / 20) {
    case 0:  // the block end point as programmed, before mirror, scaling and rotation
      return Value(nc.ProgrammedPosition(*slot));
    case 1:  // the tool, its length and radius offsets included
      return Value(nc.MachinePosition(*slot));
    case 2:
      return Value(nc.ToolPosition(*slot));
    case 3:
      return Value(nc.SkipPosition(*slot));
    default:
      return Value(nc.ToolLengthOffset(*slot));
  }
}

// A work system and an axis slot from a number counted in 20s from `first`.
struct OffsetPlace {
  int system = 0;
  int slot = 0;
};

std::optional<OffsetPlace> OffsetOf(const NcState& nc, int number, int first, int firstSystem) {
  const std::optional<int> slot = AxisSlot(nc, (number - first) % 20 + 1);
  if (!slot) {
    return std::nullopt;
  }
  return OffsetPlace{firstSystem + (number - first) / 20, *slot};
}

std::string SetupValueText(double value) {
  std::array<char, 32> chars{};
  const auto [end, error] = std::to_chars(chars.data(), chars.data() + chars.size(), value);
  return error == std::errc() ? std::string(chars.data(), end) : std::string();
}

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<SetupEntry> ParseSetupLine(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (line.empty() || line.front() != '#' || equals == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view digits = Trim(line.substr(1, equals - 1));
  SetupEntry entry;
  const auto [numberEnd, numberError] =
      std::from_chars(digits.data(), digits.data() + digits.size(), entry.number);
  if (digits.empty() || numberError != std::errc() || numberEnd != digits.data() + digits.size() ||
      entry.number < 1) {
    return std::nullopt;
  }
  std::string_view value = Trim(line.substr(equals + 1));
  if (value.empty()) {
    return entry;
  }
  entry.value = ReadDecimal(value);
  return entry.value ? std::optional<SetupEntry>(entry) : std::nullopt;
}

bool ValidDate(const RunStart& start) {
  constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (start.year % 4 == 0 && start.year % 100 != 0) || start.year % 400 == 0;
  const int days = start.month == 2 && !leap ? 28 : kDays[std::clamp(start.month, 1, 12) - 1];
  return start.year >= 1 && start.year <= 9999 && start.month >= 1 && start.month <= 12 &&
         start.day >= 1 && start.day <= days && start.hour >= 0 && start.hour <= 23 &&
         start.minute >= 0 && start.minute <= 59 && start.second >= 0 && start.second <= 59;
}

}  // namespace

RunStart RunStart::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::optional<RunStart> RunStart::Parse(std::string_view text) {
  // YYYY-MM-DD HH:MM:SS: the fields at fixed places, each of its own digits.
  constexpr std::string_view kForm = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kForm.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = IsDigit(text[i]);
    if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) {
      return std::nullopt;
    }
  }
  const auto field = [text](std::size_t at, std::size_t size) {
    int value = 0;
    std::from_chars(text.data() + at, text.data() + at + size, value);
    return value;
  };
  const RunStart start{field(0, 4),  field(5, 2),  field(8, 2),
                       field(11, 2), field(14, 2), field(17, 2)};
  return ValidDate(start) ? std::optional<RunStart>(start) : std::nullopt;
}

SetupFile ParseSetup(std::string_view text) {
  SetupFile file;
  system::TextLines lines(text);
  std::string_view untrimmed;
  for (int lineNumber = 1; lines.Next(untrimmed); ++lineNumber) {
    const std::string_view line = Trim(untrimmed);
    if (line.empty()) {
      continue;
    }
    std::optional<SetupEntry> entry = ParseSetupLine(line);
    if (!entry) {
      file.error = Concat("line ", lineNumber, ": \"", line, "\" is not #n=value");
      return file;
    }
    entry->line = lineNumber;
    file.entries.push_back(*entry);
  }
  return file;
}

struct SystemVariables::Row {
  int first;
  int last;
  Access access;
  bool listed;  // written to a setup file (aliases of other numbers are not)
  VariableRead (*read)(const SystemVariables& vars, int number);
  // Stores the value; false when the number is a gap of the range (no such axis).
  bool (*write)(SystemVariables& vars, int number, double value);
};

// One row per range, sorted by number.
std::span<const SystemVariables::Row> SystemVariables::Rows() {
  using Vars = SystemVariables;
  constexpr auto kHWear = ToolOffsetKind::kHWear;
  constexpr auto kHGeometry = ToolOffsetKind::kHGeometry;
  // clang-format off
  static constexpr Row kRows[] = {
      {1000, 1035, Access::kGiven, true,
       [](const Vars& v, int n) { const auto& in = v.inputs_[Index(n - 1000)]; return in ? Value(*in) : NotGiven(n); },
       [](Vars& v, int n, double x) { v.inputs_[Index(n - 1000)] = x; return true; }},
      {1100, 1135, Access::kReadWrite, true,
       [](const Vars& v, int n) { return Value(v.outputs_[Index(n - 1100)]); },
       [](Vars& v, int n, double x) { v.outputs_[Index(n - 1100)] = x; return true; }},
      {2001, 2200, Access::kReadWrite, false,
       [](const Vars& v, int n) { return Value(v.nc_.ToolOffset(kHWear, n - 2000)); },
       [](Vars& v, int n, double x) { v.nc_.SetToolOffset(kHWear, n - 2000, x); return true; }},
      {2201, 2400, Access::kReadWrite, false,
       [](const Vars& v, int n) { return Value(v.nc_.ToolOffset(kHGeometry, n - 2200)); },
       [](Vars& v, int n, double x) { v.nc_.SetToolOffset(kHGeometry, n - 2200, x); return true; }},
      // The run's own clock: a block takes no time unless the clock is real.
      {3001, 3001, Access::kReadWrite, true,
       [](const Vars& v, int) { return Value(v.clockMs_ + v.ElapsedMs()); },
       [](Vars& v, int, double x) { v.clockMs_ = x - v.ElapsedMs(); return true; }},
      {3002, 3002, Access::kReadWrite, true,
       [](const Vars& v, int) { return Value(v.clockHours_ + v.ElapsedMs() / 3.6e6); },
       [](Vars& v, int, double x) { v.clockHours_ = x - v.ElapsedMs() / 3.6e6; return true; }},
      // Single block, feed hold and settings: kept, with no other effect.
      {3003, 3005, Access::kReadWrite, true,
       [](const Vars& v, int n) { return Value(v.controls_[Index(n - 3003)]); },
       [](Vars& v, int n, double x) { v.controls_[Index(n - 3003)] = x; return true; }},
      // Mirror image is modal state only, so no axis is mirrored.
      {3007, 3007, Access::kRead, false, [](const Vars&, int) { return Value(0); }, nullptr},
      {3011, 3011, Access::kRead, false,
       [](const Vars& v, int) { return Value(v.start_.year * 10000 + v.start_.month * 100 + v.start_.day); },
       nullptr},
      {3012, 3012, Access::kRead, false,
       [](const Vars& v, int) { return Value(v.start_.hour * 10000 + v.start_.minute * 100 + v.start_.second); },
       nullptr},
      {3901, 3901, Access::kReadWrite, true,
       [](const Vars& v, int) { return Value(v.partsMachined_); },
       [](Vars& v, int, double x) { v.partsMachined_ = x; return true; }},
      {3902, 3902, Access::kReadWrite, true,
       [](const Vars& v, int) { return Value(v.partsRequired_); },
       [](Vars& v, int, double x) { v.partsRequired_ = x; return true; }},
      {4001, 4130, Access::kRead, false, [](const Vars& v, int n) { return ModalInfo(v.nc_, n); }, nullptr},
      {4201, 4330, Access::kRead, false, [](const Vars& v, int n) { return ModalInfo(v.nc_, n); }, nullptr},
      {5001, 5089, Access::kRead, false, [](const Vars& v, int n) { return Position(v.nc_, n); }, nullptr},
      // The external offset and G54 to G59, 20 numbers each.
      {5201, 5329, Access::kReadWrite, true,
       [](const Vars& v, int n) { const auto at = OffsetOf(v.nc_, n, 5201, kExternalSystem);
                                  return at ? Value(v.nc_.WorkOffset(at->system, at->slot)) : NotSimulated(n); },
       [](Vars& v, int n, double x) { const auto at = OffsetOf(v.nc_, n, 5201, kExternalSystem);
                                      if (at) { v.nc_.SetWorkOffset(at->system, at->slot, x); }
                                      return at.has_value(); }},
      // G54.1 P1 to P48, 20 numbers each.
      {7001, 7960, Access::kReadWrite, true,
       [](const Vars& v, int n) { const auto at = OffsetOf(v.nc_, n, 7001, kFirstAdditionalSystem);
                                  return at ? Value(v.nc_.WorkOffset(at->system, at->slot)) : NotSimulated(n); },
       [](Vars& v, int n, double x) { const auto at = OffsetOf(v.nc_, n, 7001, kFirstAdditionalSystem);
                                      if (at) { v.nc_.SetWorkOffset(at->system, at->slot, x); }
                                      return at.has_value(); }},
      // H wear, H geometry, D wear and D geometry of offsets 1 to 999, a thousand numbers each.
      {10001, 10999, Access::kReadWrite, true,
       [](const Vars& v, int n) { return Value(v.nc_.ToolOffset(ToolOffsetKind::kHWear, n - 10000)); },
       [](Vars& v, int n, double x) { v.nc_.SetToolOffset(ToolOffsetKind::kHWear, n - 10000, x); return true; }},
      {11001, 11999, Access::kReadWrite, true,
       [](const Vars& v, int n) { return Value(v.nc_.ToolOffset(ToolOffsetKind::kHGeometry, n - 11000)); },
       [](Vars& v, int n, double x) { v.nc_.SetToolOffset(ToolOffsetKind::kHGeometry, n - 11000, x); return true; }},
      {12001, 12999, Access::kReadWrite, true,
       [](const Vars& v, int n) { return Value(v.nc_.ToolOffset(ToolOffsetKind::kDWear, n - 12000)); },
       [](Vars& v, int n, double x) { v.nc_.SetToolOffset(ToolOffsetKind::kDWear, n - 12000, x); return true; }},
      {13001, 13999, Access::kReadWrite, true,
       [](const Vars& v, int n) { return Value(v.nc_.ToolOffset(ToolOffsetKind::kDGeometry, n - 13000)); },
       [](Vars& v, int n, double x) { v.nc_.SetToolOffset(ToolOffsetKind::kDGeometry, n - 13000, x); return true; }},
  };
  // clang-format on
  return kRows;
}

const SystemVariables::Row* SystemVariables::FindRow(int number) {
  const std::span<const Row> rows = Rows();
  const auto after = std::upper_bound(rows.begin(), rows.end(), number,
                                      [](int n, const Row& row) { return n < row.first; });
  if (after == rows.begin() || number > std::prev(after)->last) {
    return nullptr;
  }
  return &*std::prev(after);
}

SystemVariables::SystemVariables(NcState& nc, RunStart start, bool realClock)
    : nc_(nc),
      start_(start),
      realClock_(realClock),
      clockStart_(std::chrono::steady_clock::now()) {}

double SystemVariables::ElapsedMs() const {
  if (!realClock_) {
    return 0;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clockStart_)
      .count();
}

VariableRead SystemVariables::Read(int number) const {
  const Row* row = FindRow(number);
  return row != nullptr ? row->read(*this, number) : NotSimulated(number);
}

std::optional<std::string> SystemVariables::Write(int number, double value) {
  const Row* row = FindRow(number);
  if (row == nullptr) {
    return NotSimulated(number).alarm;
  }
  if (row->access != Access::kReadWrite) {
    return Concat("#", number, " is read-only");
  }
  if (!row->write(*this, number, value)) {
    return NotSimulated(number).alarm;
  }
  return std::nullopt;
}

std::optional<std::string> SystemVariables::Preset(int number, double value) {
  const Row* row = FindRow(number);
  if (row != nullptr && row->access == Access::kGiven) {
    row->write(*this, number, value);
    return std::nullopt;
  }
  return Write(number, value);
}

std::string SetupLine(const SetupEntry& entry) {
  return Concat("#", entry.number, "=", entry.value ? SetupValueText(*entry.value) : "", "\n");
}

std::string SetupTableLines(std::span<const SetupEntry> entries) {
  std::map<int, std::optional<double>> last;
  for (const SetupEntry& entry : entries) {
    if (entry.number < SystemVariables::kFirst) {
      last[entry.number] = entry.value;
    }
  }
  std::string text;
  for (const auto& [number, value] : last) {
    text += SetupLine({number, value});
  }
  return text;
}

// A value of 0 is what the machine starts with, and is left out; but a variable that a
// machine just switched on has no value for (an interface signal) keeps its 0, which the
// next run needs.
std::string SystemVariables::SetupText() const {
  NcState switchedOnNc;
  const SystemVariables switchedOn(switchedOnNc, start_);
  std::string text;
  for (const Row& row : Rows()) {
    if (!row.listed) {
      continue;
    }
    for (int number = row.first; number <= row.last; ++number) {
      const VariableRead value = row.read(*this, number);
      if (value.alarm.empty() &&
          (value.value != 0 || !row.read(switchedOn, number).alarm.empty())) {
        text += SetupLine({number, value.value});
      }
    }
  }
  return text;
}

}  // namespace quelvar::program
