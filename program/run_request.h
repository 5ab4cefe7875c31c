// How a run starts: what a front end asks for (programs, library, setup, start values, the
// variable table and the machine) becomes a run session, or the reason it cannot start.
// The command line and the program window both come through here, so a run starts and
// ends by one set of rules whichever of them asked for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/var_values.h"
#include "program/program.h"
#include "program/run_session.h"
#include "program/runner.h"

namespace quelvar::program {

// The blocks a run executes when nobody says otherwise: an endless loop ends there.
inline constexpr std::uint64_t kDefaultMaxBlocks = 10'000'000;

// A setup file is a few hundred lines at most; a larger one is no setup file.
inline constexpr std::size_t kMaxSetupBytes = std::size_t{1} << 20;

// A program the run loads: a file by its path, or a text held in memory (an editor's,
// standard input's) under the name that messages give it.
struct ProgramSource {
  std::string name;
  std::optional<std::string> text;  // nothing: read the file `name`
};

// A text and the name that messages give it.
struct NamedText {
  std::string name;
  std::string text;
};

struct RunRequest {
  std::vector<ProgramSource> programs;  // the first program of the first is the main one
  std::vector<std::filesystem::path> libraries;
  std::vector<CodeCall> codeCalls;
  // One G65 or M98 block to run instead of the main program ("G65 P9010 A1").
  std::optional<NamedText> call;
  // "#n=value" lines: variables of the table, and system variables the machine starts with.
  std::optional<NamedText> setup;
  // "#n=expression", each carried out by the engine after the setup, in order; a system
  // variable's goes to the machine. `startValuesName` names them in messages ("--set").
  std::vector<std::string> startValues;
  std::string startValuesName = "start value";
  // The table the run starts from. The main program's locals #1 to #33 are not taken
  // from it: they start empty, or from the setup and the start values.
  VarValues variables;
  RunOptions options;  // the machine's presets come from the setup and the start values
  std::uint64_t maxBlocks = kDefaultMaxBlocks;
};

enum class PrepareFault : std::uint8_t {
  kUnreadable,  // a file could not be read
  kStructure,   // a program breaks the structure (loops, numbers), or there is none
  kSetup,       // a setup line is no #n=value, or sets what the machine refuses
  kRequest,     // the call block or a start value cannot be carried out as written
};

struct PrepareError {
  PrepareFault fault = PrepareFault::kStructure;
  // "main.nc:2: alarm: ...", "main.nc: cannot read: ...", "setup.txt:3: #5101 is not
  // simulated", "--set '#1=1/0': Division by Zero".
  std::string text;
  std::string file;        // the program file at fault, "" when none
  std::uint32_t line = 0;  // its line, 0 when the fault is not at one
};

struct PreparedRun {
  std::unique_ptr<RunSession> session;  // nothing when the run cannot start
  std::optional<PrepareError> error;
};

// Loads the programs, the call and the library; clears the main program's locals; sets
// the setup's values and the start values; hands the machine its presets. Every common
// that the setup, the start values or the run set or empty is what the session hands back.
PreparedRun PrepareRun(RunRequest request);

// Reads a setup file whole; the reason ("cannot read setup FILE: ...") when it cannot.
std::optional<std::string> ReadSetupFile(const std::filesystem::path& path, std::string& text);

}  // namespace quelvar::program
