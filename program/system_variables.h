// The system variables of the simulated machine (#1000 and up): each number is read and
// written through one row of a table of ranges, over the NC state and a few values of
// their own. #3000 and #3006 are the runner's (an alarm, a message) and not in the table.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program/nc_state.h"
#include "program/variable_read.h"

namespace quelvar::program {

// The moment a run starts, as #3011 (YYYYMMDD) and #3012 (HHMMSS) read it.
struct RunStart {
  int year = 2000;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  static RunStart Now();  // local time
  // "2026-12-17 08:30:00"; nothing for another form or an impossible date.
  static std::optional<RunStart> Parse(std::string_view text);
};

// One line of a setup file: "#n=value", or "#n=" for vacant.
struct SetupEntry {
  int number = 0;
  std::optional<double> value;
  int line = 0;
};

// The lines of a setup file; `error` ("line 3: ...") when one cannot be read.
struct SetupFile {
  std::vector<SetupEntry> entries;
  std::string error;
};

// Reads "#n=value" lines, ended by LF, CR LF or a lone CR, after a byte-order mark if
// there is one; blank lines are skipped.
SetupFile ParseSetup(std::string_view text);

// "#n=value" with its LF; "#n=" for a vacant value.
std::string SetupLine(const SetupEntry& entry);

// The lines of the entries for variables of the table (below the system variables), by
// number, the last entry of a number winning: what a setup gave the table, for a setup
// written for the next run.
std::string SetupTableLines(std::span<const SetupEntry> entries);

class SystemVariables {
 public:
  // The first number the table holds: below it the variables are the engine's.
  static constexpr int kFirst = 1000;

  // Reads and writes through `nc`, which must outlive this table.
  explicit SystemVariables(NcState& nc, RunStart start = RunStart::Now(), bool realClock = false);

  // A program's read: the value, or the alarm naming the variable ("#5101 is not
  // simulated").
  VariableRead Read(int number) const;
  // A program's write (a vacant value writes 0): the alarm when the variable is read-only
  // or not simulated.
  [[nodiscard]] std::optional<std::string> Write(int number, double value);
  // A value given before the run (--set, a setup file): the interface inputs too, which a
  // program can only read.
  [[nodiscard]] std::optional<std::string> Preset(int number, double value);

  // M02 and M30 count a part machined (#3901).
  void CountPart() { partsMachined_ += 1; }

  // Every writable variable that is not 0, and every interface signal given a value, one
  // "#n=value" line each, by number: a setup file for the next run. Tool offsets are
  // listed once, as #10001 up.
  std::string SetupText() const;

 private:
  struct Row;
  static std::span<const Row> Rows();
  static const Row* FindRow(int number);

  double ElapsedMs() const;

  NcState& nc_;
  RunStart start_;
  bool realClock_;
  std::chrono::steady_clock::time_point clockStart_;
  double clockMs_ = 0;                // #3001 less the time elapsed
  double clockHours_ = 0;             // #3002 less the time elapsed
  std::array<double, 3> controls_{};  // #3003 to #3005
  double partsMachined_ = 0;
  double partsRequired_ = 0;
  std::array<std::optional<double>, 36> inputs_{};  // #1000 to #1035
  std::array<double, 36> outputs_{};  // #1100 to #1135: the program's signals, off at the start
};

}  // namespace quelvar::program
