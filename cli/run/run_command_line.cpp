#include "cli/run/run_command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "cli/arith_option.h"
#include "cli/atan_option.h"
#include "program/limits.h"
#include "program/nc_state.h"
#include "program/nc_word_format.h"
#include "program/system_variables.h"

namespace quelvar::cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: quelvar-run [OPTION...] FILE...\n"
    "  or:  quelvar-run [OPTION...] --call 'G65 P9010 A1 B2' [FILE...]\n";
constexpr std::string_view kHelp =
    "Runs Fanuc custom-macro programs with the control's arithmetic on a simulated\n"
    "machine and writes the NC blocks the control would execute, one per line, to\n"
    "standard output.\n"
    "\n"
    "The main program is the first program of the first FILE; a FILE of \"-\" is read\n"
    "from standard input. Every expression and assignment is evaluated by the\n"
    "calculator's engine, with the control's rounding unless --arith=calculator.\n"
    "\n"
    "Programs and variables:\n"
    "  --call BLOCK      run one program as if called by BLOCK (G65 P.. with arguments,\n"
    "                    or M98 P..) instead of the main program\n"
    "  --lib DIR         look up a called program that no FILE holds in DIR, in a file\n"
    "                    named O9010 or 9010, with no extension or .nc, .txt, .tap, .min\n"
    "                    or .eia, in any case (repeatable)\n"
    "  --vars FILE       start the commons #34 up from FILE (none if it is missing) and\n"
    "                    write the ones the run changed back to FILE at the end\n"
    "  --load FILE       start the commons from FILE, which is only read\n"
    "  --set '#i=EXPR'   assign before the run, as the calculator would; a system\n"
    "                    variable (#1000 up) is given to the machine (repeatable)\n"
    "  --setup FILE      give the machine the #n=value lines of FILE before --set:\n"
    "                    system variables and commons\n"
    "  --setup-out FILE  write the setup for the next run to FILE at the end, as\n"
    "                    #n=value lines for --setup: the --setup file's lines for\n"
    "                    variables below #1000, the writable system variables that\n"
    "                    are not 0 and the interface signals given\n"
    "  --block-delete    skip the blocks that begin with \"/\"\n"
    "  --max-blocks N    stop with an alarm after N blocks (default 10000000)\n"
    "  --atan=fanuc      ATAN[a]/[b] is the full-circle angle from 0 to 360 (default)\n"
    "  --atan=plain      ATAN[a] is the one-argument arctangent; /[b] divides it\n"
    "  --arith=control   the control's arithmetic (default): halves rounded away from\n"
    "                    zero (ROUND, MOD/AND/OR/XOR, #[x], BCD, BIN, GOTO targets),\n"
    "                    ASIN and ACOS of 1 and -1 defined, variables keep the full\n"
    "                    double\n"
    "  --arith=calculator  the calculator's arithmetic, to check a result against the\n"
    "                    calculator window or quelvar-eval\n"
    "\n"
    "The machine:\n"
    "  --axes LETTERS    the machine's axes in axis-number order (default XYZABCUVW)\n"
    "  --modal CODES     G codes in force at power-on instead of the usual ones, as in\n"
    "                    --modal 'G01 G91 G20'\n"
    "  --skip WORDS      where the skip signal comes during G31, as in --skip 'Z-12.345'\n"
    "                    (workpiece system): words by commas or repeated options, each\n"
    "                    axis's in order, one to each G31 that reaches it\n"
    "  --part SHAPE      a feature of the workpiece a G31 stops at once no --skip touch\n"
    "                    is reached: 'bore X0 Y0 D52', 'boss X0 Y0 D30 Z-10:0',\n"
    "                    'box X-50:50 Y-30:30 Z-20:0', 'plane Z0' (repeatable)\n"
    "  --probe-radius R  the radius of the probe's ball that touches a --part (default 0)\n"
    "  --increment INC   the least input increment in mm: 0.1 to 0.000001 (default\n"
    "                    0.001); inch is a tenth of it\n"
    "  --now TIME        the run starts at TIME for #3011 and #3012, as in\n"
    "                    --now '2026-12-17 08:30:00' (default: the local time)\n"
    "  --clock=run       #3001 and #3002 count the run's own time: a block takes none\n"
    "                    (default)\n"
    "  --clock=real      #3001 and #3002 follow the wall clock\n"
    "  --peck-retract MM\n"
    "                    how far G73 backs out between pecks (default 0.1)\n"
    "  --peck-clearance MM\n"
    "                    how far above the depth reached G83's rapid back in ends\n"
    "                    (default 0.1)\n"
    "  --bore-shift DIR  which way G76 and G87 shift the tool by Q: +X (default), -X,\n"
    "                    +Y or -Y, named for G17 (the plane's first and second axes)\n"
    "  --rotation-angle=absolute  G68 R is the angle itself (default)\n"
    "  --rotation-angle=g91  G68 R in G91 is added to the rotation in force\n"
    "  --scale-unit UNIT  a G51 factor written without a decimal point counts in UNIT:\n"
    "                    0.001 (default, P1500 is 1.5) or 0.00001\n"
    "  --comp-startup=A  cutter compensation starts and cancels at an outside corner by\n"
    "                    type A: straight beside the next move (default), or B: first\n"
    "                    beside its own end point\n"
    "  --comp-check=on   the interference check: a move that cutter compensation\n"
    "                    reverses is an alarm (default on; off lets the tool gouge)\n"
    "  --comp-corner=lines  an acute outside corner is gone round by lines (default),\n"
    "                    or by an arc of the cutter radius (arc) at every outside corner\n"
    "  --gcall G100=9010\n"
    "                    that G code calls the program like G65 (repeatable)\n"
    "  --mcall M50=9020  that M code calls the program like G65 (repeatable)\n"
    "  --msub M06=9001   that M code calls the program like M98 (repeatable)\n"
    "  --tsub 9000       every T code calls the program like M98, its value in #149\n"
    "\n"
    "Output:\n"
    "  --exact           write computed words as the calculator's texts, not rounded to\n"
    "                    the least increment\n"
    "  --warn            warn on standard error of dimension words without a decimal\n"
    "                    point and of vacant variables read as 0 in arithmetic\n"
    "  --dprnt FILE      write the DPRNT lines to FILE (default standard error)\n"
    "  --dprnt-zeros=blank  DPRNT writes the leading zeros of #i[ab] as blanks, so\n"
    "                    that columns line up (default, as a control ships)\n"
    "  --dprnt-zeros=none   DPRNT leaves them out\n"
    "  --dprnt-sign=blank   DPRNT writes a blank before a positive value (default)\n"
    "  --dprnt-sign=none    DPRNT writes nothing before a positive value\n"
    "  --plot FILE.svg   draw the toolpath into FILE.svg\n"
    "  --plot-view=top   the plot's view: top (X right, Y up; default), front (Z right,\n"
    "                    X up), side (Y right, Z up) or iso (isometric, Z up)\n"
    "  --plot-plane=G17  the same as top; G18 as front, G19 as side\n"
    "  --time            write the cycle time at the end to standard error: feeds,\n"
    "                    rapids and dwells; acceleration is not modelled\n"
    "  --rapid MM_PER_MIN  each axis's rapid rate (default 15000; degrees a minute on\n"
    "                    A, B and C) for --time\n"
    "  --tool-change SECONDS  the time of each M06 for --time (default 0)\n"
    "  --trace           write every executed block to standard error as\n"
    "                    FILE:LINE: block  ->  what it did\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "  --                end of options: every later argument is a FILE\n"
    "\n"
    "A file written (--vars, --dprnt, --plot, --setup-out) replaces a regular file only\n"
    "once the new one is complete, keeping its mode; a read-only file or a folder is\n"
    "refused; a FIFO, a device or /dev/stdout is written where it stands. An output\n"
    "that names an input or another output is a usage error.\n"
    "\n"
    "An alarm is written to standard error as FILE:LINE: alarm: TEXT, a warning as\n"
    "FILE:LINE: warning: TEXT.\n"
    "Exit status: 0 when the program ended, 3 on an alarm (the blocks executed until\n"
    "then are written), 1 when a file cannot be read or written or the output fails,\n"
    "2 for a usage error.\n";

using Apply = std::string (*)(RunCommandLine&, std::string_view value);

// One row per option: its name, what its value must be (empty for a flag), and how it
// goes into the command line; the text returned is the usage error.
struct RunOption {
  std::string_view name;
  std::string_view needs;
  Apply apply;
};

std::string Needs(std::string_view name, std::string_view needs) {
  return "--" + std::string(name) + " needs " + std::string(needs);
}

// `text` as a whole number from `least` to `most`; nothing otherwise.
std::optional<std::int64_t> WholeNumber(std::string_view text, std::int64_t least,
                                        std::int64_t most) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < least ||
      number > most) {
    return std::nullopt;
  }
  return number;
}

constexpr std::string_view kMaxBlocksNeeds = "a whole number of at least 1";

std::string SetMaxBlocks(RunCommandLine& commandLine, std::string_view value) {
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
  if (error == std::errc::result_out_of_range) {
    return "--max-blocks " + std::string(value) + " is beyond the largest count, " +
           std::to_string(std::numeric_limits<std::uint64_t>::max());
  }
  if (error != std::errc() || end != value.data() + value.size() || count == 0) {
    return Needs("max-blocks", kMaxBlocksNeeds);
  }
  commandLine.maxBlocks = count;
  return {};
}

std::string SetVarsFile(RunCommandLine& commandLine, std::string_view file, bool save) {
  if (commandLine.varsFile) {
    return "--vars and --load name one variables file between them";
  }
  commandLine.varsFile = file;
  commandLine.saveVars = save;
  return {};
}

std::string AddLibrary(RunCommandLine& commandLine, std::string_view folder) {
  if (folder.empty()) {
    return "--lib '': the library folder's name is empty";
  }
  std::string problem = program::ProgramSet::LibraryFolderProblem(folder);
  if (problem.empty()) {
    commandLine.libraries.emplace_back(folder);
  }
  return problem;
}

constexpr std::string_view kIncrementNeeds = "0.1, 0.01, 0.001, 0.0001, 0.00001 or 0.000001";

std::string SetIncrement(RunCommandLine& commandLine, std::string_view value) {
  double increment = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), increment);
  if (error != std::errc() || end != value.data() + value.size() ||
      !program::NcWordFormat::WithMetricIncrement(increment)) {
    return Needs("increment", kIncrementNeeds);
  }
  commandLine.run.machine.metricIncrement = increment;
  return {};
}

constexpr std::string_view kRadiusNeeds = "a number of 0 or more, as in --probe-radius 1.5";

std::string SetProbeRadius(RunCommandLine& commandLine, std::string_view value) {
  const std::optional<double> radius = program::ReadDecimal(value);
  if (!radius || *radius < 0) {
    return Needs("probe-radius", kRadiusNeeds);
  }
  commandLine.run.machine.probeRadius = *radius;
  return {};
}

constexpr std::string_view kNowNeeds = "a date and time, as in --now '2026-12-17 08:30:00'";

std::string SetNow(RunCommandLine& commandLine, std::string_view value) {
  commandLine.run.machine.start = program::RunStart::Parse(value);
  return commandLine.run.machine.start ? "" : Needs("now", kNowNeeds);
}

constexpr std::string_view kClockNeeds = "run or real, as in --clock=real";

std::string SetClock(RunCommandLine& commandLine, std::string_view value) {
  if (value != "run" && value != "real") {
    return Needs("clock", kClockNeeds);
  }
  commandLine.run.machine.realClock = value == "real";
  return {};
}

constexpr std::string_view kLengthNeeds = "a length in mm from 0 to 1000, as in 0.5";

// A cycle's setting in mm: 0 (the tool goes straight back to the depth) up to a metre.
std::string SetCycleLength(double& setting, std::string_view name, std::string_view value) {
  const std::optional<double> length = program::ReadDecimal(value);
  if (!length || *length < 0 || *length > 1000) {
    return Needs(name, kLengthNeeds);
  }
  setting = *length;
  return {};
}

constexpr std::string_view kShiftNeeds = "+X, -X, +Y or -Y (the G17 names)";

std::string SetBoreShift(RunCommandLine& commandLine, std::string_view value) {
  using program::BoreShift;
  constexpr std::pair<std::string_view, BoreShift> kShifts[] = {{"+X", BoreShift::kPlusFirst},
                                                                {"-X", BoreShift::kMinusFirst},
                                                                {"+Y", BoreShift::kPlusSecond},
                                                                {"-Y", BoreShift::kMinusSecond}};
  for (const auto& [name, shift] : kShifts) {
    if (value == name) {
      commandLine.run.machine.cycles.boreShift = shift;
      return {};
    }
  }
  return Needs("bore-shift", kShiftNeeds);
}

constexpr std::string_view kRotationNeeds = "absolute or g91, as in --rotation-angle=g91";

std::string SetRotationAngle(RunCommandLine& commandLine, std::string_view value) {
  if (value != "absolute" && value != "g91") {
    return Needs("rotation-angle", kRotationNeeds);
  }
  commandLine.run.machine.transforms.incrementalRotation = value == "g91";
  return {};
}

constexpr std::string_view kScaleUnitNeeds = "0.001 or 0.00001";

std::string SetScaleUnit(RunCommandLine& commandLine, std::string_view value) {
  if (value != "0.001" && value != "0.00001") {
    return Needs("scale-unit", kScaleUnitNeeds);
  }
  commandLine.run.machine.transforms.scaleUnit = value == "0.001" ? 0.001 : 0.00001;
  return {};
}

constexpr std::string_view kPlaneNeeds = "G17, G18 or G19";
constexpr std::string_view kViewNeeds = "top, front, side or iso";

// --plot-plane G17, G18 and G19 are the top, front and side views.
std::string SetPlotView(RunCommandLine& commandLine, std::string_view value, bool plane) {
  constexpr std::array<std::string_view, 4> kViews = {"top", "front", "side", "iso"};
  constexpr std::array<std::string_view, 3> kPlanes = {"G17", "G18", "G19"};
  const auto* names = plane ? kPlanes.begin() : kViews.begin();
  const std::size_t count = plane ? kPlanes.size() : kViews.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (value == names[i]) {
      commandLine.plotView = static_cast<program::PlotView>(i);
      return {};
    }
  }
  return plane ? Needs("plot-plane", kPlaneNeeds) : Needs("plot-view", kViewNeeds);
}

// `text` as a finite number of at least `least` (more than `least` when `above`).
std::optional<double> NumberFrom(std::string_view text, double least, bool above) {
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(number) || number < least || (above && number == least)) {
    return std::nullopt;
  }
  return number;
}

constexpr std::string_view kRapidNeeds = "a rate in mm a minute above 0, as in --rapid 24000";
constexpr std::string_view kToolChangeNeeds = "seconds of 0 or more, as in --tool-change 6.5";

std::string SetRapid(RunCommandLine& commandLine, std::string_view value) {
  const std::optional<double> rate = NumberFrom(value, 0, true);
  commandLine.cycleTime.rapidPerMinute = rate.value_or(0);
  return rate ? "" : Needs("rapid", kRapidNeeds);
}

std::string SetToolChange(RunCommandLine& commandLine, std::string_view value) {
  const std::optional<double> seconds = NumberFrom(value, 0, false);
  commandLine.cycleTime.toolChangeSeconds = seconds.value_or(0);
  return seconds ? "" : Needs("tool-change", kToolChangeNeeds);
}

constexpr std::string_view kStartUpNeeds = "A or B, as in --comp-startup=B";
constexpr std::string_view kCheckNeeds = "on or off, as in --comp-check=off";
constexpr std::string_view kCornerNeeds = "lines or arc, as in --comp-corner=arc";

// One of two words for a setting that is `second` or not.
std::string SetEither(std::string_view value, std::string_view first, std::string_view second,
                      std::string_view name, std::string_view needs, bool& isSecond) {
  if (value != first && value != second) {
    return Needs(name, needs);
  }
  isSecond = value == second;
  return {};
}

std::string SetStartUp(RunCommandLine& commandLine, std::string_view value) {
  bool typeB = false;
  std::string problem = SetEither(value, "A", "B", "comp-startup", kStartUpNeeds, typeB);
  commandLine.run.machine.compensation.startUp =
      typeB ? program::StartUpType::kB : program::StartUpType::kA;
  return problem;
}

std::string SetCheck(RunCommandLine& commandLine, std::string_view value) {
  bool on = true;
  std::string problem = SetEither(value, "off", "on", "comp-check", kCheckNeeds, on);
  commandLine.run.machine.compensation.interferenceCheck = on;
  return problem;
}

std::string SetCorner(RunCommandLine& commandLine, std::string_view value) {
  bool arc = false;
  std::string problem = SetEither(value, "lines", "arc", "comp-corner", kCornerNeeds, arc);
  commandLine.run.machine.compensation.outsideCorner =
      arc ? program::OutsideCorner::kArc : program::OutsideCorner::kLines;
  return problem;
}

// A program number as a call gives it: 9010 or O9010.
std::optional<std::int32_t> ProgramNumber(std::string_view text) {
  if (text.starts_with('O') || text.starts_with('o')) {
    text.remove_prefix(1);
  }
  const auto number = WholeNumber(text, 1, program::LargestOfDigits(program::kMaxProgramDigits));
  return number ? std::optional<std::int32_t>(static_cast<std::int32_t>(*number)) : std::nullopt;
}

// Why the calls by code set so far cannot all be, naming the option that set the last.
std::string CodeCallProblem(const RunCommandLine& commandLine, std::string_view name,
                            std::string_view value) {
  const std::string problem = program::ProgramSet::CodeCallProblem(commandLine.codeCalls);
  return problem.empty() ? problem
                         : "--" + std::string(name) + " " + std::string(value) + ": " + problem;
}

// "G100=9010" for --gcall: the code's letter, its number and the program it calls.
std::string AddCodeCall(RunCommandLine& commandLine, std::string_view value, std::string_view name,
                        std::string_view needs, program::BlockKind kind) {
  const char letter = static_cast<char>(name.front() - 'a' + 'A');
  const std::size_t equals = value.find('=');
  if (equals == std::string_view::npos || value.empty() ||
      (value.front() != letter && value.front() != letter + ('a' - 'A'))) {
    return Needs(name, needs);
  }
  const auto code = WholeNumber(value.substr(1, equals - 1), 0,
                                program::LargestOfDigits(program::kMaxProgramDigits));
  const auto number = ProgramNumber(value.substr(equals + 1));
  if (!code || !number) {
    return Needs(name, needs);
  }
  commandLine.codeCalls.push_back({letter, static_cast<std::int32_t>(*code), *number, kind});
  return CodeCallProblem(commandLine, name, value);
}

constexpr std::string_view kGcallNeeds = "a G code and a program, as in --gcall G100=9010";
constexpr std::string_view kMcallNeeds = "an M code and a program, as in --mcall M50=9020";
constexpr std::string_view kMsubNeeds = "an M code and a program, as in --msub M06=9001";
constexpr std::string_view kTsubNeeds = "a program number, as in --tsub 9000";

std::string SetToolCall(RunCommandLine& commandLine, std::string_view value) {
  const auto number = ProgramNumber(value);
  if (!number) {
    return Needs("tsub", kTsubNeeds);
  }
  commandLine.codeCalls.push_back({'T', program::kNone, *number, program::BlockKind::kCall});
  return CodeCallProblem(commandLine, "tsub", value);
}

constexpr std::string_view kDprntZerosNeeds = "blank or none, as in --dprnt-zeros=none";
constexpr std::string_view kDprntSignNeeds = "blank or none, as in --dprnt-sign=none";

// "blank" or "none" into `setting`; "" or the usage error.
std::string SetBlankOrNone(std::string_view value, std::string_view name, std::string_view needs,
                           bool& setting) {
  if (value != "blank" && value != "none") {
    return Needs(name, needs);
  }
  setting = value == "blank";
  return {};
}

constexpr std::string_view kFileNeeds = "a file name";

// clang-format off
constexpr RunOption kRunOptions[] = {
    {"call", "one G65 or M98 block", [](RunCommandLine& c, std::string_view v) { c.call = v; return std::string(); }},
    {"lib", "a folder", AddLibrary},
    {"vars", kFileNeeds, [](RunCommandLine& c, std::string_view v) { return SetVarsFile(c, v, true); }},
    {"load", kFileNeeds, [](RunCommandLine& c, std::string_view v) { return SetVarsFile(c, v, false); }},
    {"set", "'#i=EXPR'", [](RunCommandLine& c, std::string_view v) { c.sets.emplace_back(v); return std::string(); }},
    {"setup", kFileNeeds, [](RunCommandLine& c, std::string_view v) { c.setupFile = v; return std::string(); }},
    {"setup-out", kFileNeeds, [](RunCommandLine& c, std::string_view v) { c.setupOut = v; return std::string(); }},
    {"block-delete", {}, [](RunCommandLine& c, std::string_view) { c.run.blockDelete = true; return std::string(); }},
    {"max-blocks", kMaxBlocksNeeds, SetMaxBlocks},
    {"atan", kAtanNeeds, [](RunCommandLine& c, std::string_view v) { return ApplyAtan(v, c.run.fanucAtan); }},
    {"arith", kArithNeeds, [](RunCommandLine& c, std::string_view v) { return ApplyArith(v, c.run.controlArithmetic); }},
    {"axes", "the axis letters, as in --axes XYZB", [](RunCommandLine& c, std::string_view v) { c.run.machine.axes = v; return std::string(); }},
    {"modal", "G codes, as in --modal 'G01 G91 G20'", [](RunCommandLine& c, std::string_view v) { c.run.machine.powerOnCodes = v; return std::string(); }},
    {"skip", "an axis and a position, as in --skip 'Z-12.345'", [](RunCommandLine& c, std::string_view v) { c.run.machine.skipPositions.emplace_back(v); return std::string(); }},
    {"part", "a shape, as in --part 'bore X0 Y0 D52'", [](RunCommandLine& c, std::string_view v) { c.run.machine.part.emplace_back(v); return std::string(); }},
    {"probe-radius", kRadiusNeeds, SetProbeRadius},
    {"increment", kIncrementNeeds, SetIncrement},
    {"now", kNowNeeds, SetNow},
    {"clock", kClockNeeds, SetClock},
    {"peck-retract", kLengthNeeds, [](RunCommandLine& c, std::string_view v) { return SetCycleLength(c.run.machine.cycles.peckRetract, "peck-retract", v); }},
    {"peck-clearance", kLengthNeeds, [](RunCommandLine& c, std::string_view v) { return SetCycleLength(c.run.machine.cycles.peckClearance, "peck-clearance", v); }},
    {"bore-shift", kShiftNeeds, SetBoreShift},
    {"rotation-angle", kRotationNeeds, SetRotationAngle},
    {"scale-unit", kScaleUnitNeeds, SetScaleUnit},
    {"comp-startup", kStartUpNeeds, SetStartUp},
    {"comp-check", kCheckNeeds, SetCheck},
    {"comp-corner", kCornerNeeds, SetCorner},
    {"gcall", kGcallNeeds, [](RunCommandLine& c, std::string_view v) { return AddCodeCall(c, v, "gcall", kGcallNeeds, program::BlockKind::kMacroCall); }},
    {"mcall", kMcallNeeds, [](RunCommandLine& c, std::string_view v) { return AddCodeCall(c, v, "mcall", kMcallNeeds, program::BlockKind::kMacroCall); }},
    {"msub", kMsubNeeds, [](RunCommandLine& c, std::string_view v) { return AddCodeCall(c, v, "msub", kMsubNeeds, program::BlockKind::kCall); }},
    {"tsub", kTsubNeeds, SetToolCall},
    {"exact", {}, [](RunCommandLine& c, std::string_view) { c.run.exactWords = true; return std::string(); }},
    {"warn", {}, [](RunCommandLine& c, std::string_view) { c.run.warn = true; return std::string(); }},
    {"dprnt", kFileNeeds, [](RunCommandLine& c, std::string_view v) { c.dprntFile = v; return std::string(); }},
    {"dprnt-zeros", kDprntZerosNeeds, [](RunCommandLine& c, std::string_view v) { return SetBlankOrNone(v, "dprnt-zeros", kDprntZerosNeeds, c.run.dprnt.leadingBlanks); }},
    {"dprnt-sign", kDprntSignNeeds, [](RunCommandLine& c, std::string_view v) { return SetBlankOrNone(v, "dprnt-sign", kDprntSignNeeds, c.run.dprnt.signColumn); }},
    {"plot", kFileNeeds, [](RunCommandLine& c, std::string_view v) { c.plotFile = v; return std::string(); }},
    {"plot-plane", kPlaneNeeds, [](RunCommandLine& c, std::string_view v) { return SetPlotView(c, v, true); }},
    {"plot-view", kViewNeeds, [](RunCommandLine& c, std::string_view v) { return SetPlotView(c, v, false); }},
    {"time", {}, [](RunCommandLine& c, std::string_view) { c.time = true; return std::string(); }},
    {"rapid", kRapidNeeds, SetRapid},
    {"tool-change", kToolChangeNeeds, SetToolChange},
    {"trace", {}, [](RunCommandLine& c, std::string_view) { c.trace = true; return std::string(); }},
};
// clang-format on

// The parser's table: each row's index is its id.
constexpr auto kOptions = [] {
  std::array<OptionSpec, std::size(kRunOptions)> specs{};
  for (std::size_t i = 0; i < specs.size(); ++i) {
    specs[i] = {static_cast<int>(i), kRunOptions[i].name, 0, kRunOptions[i].needs};
  }
  return specs;
}();

// Every argument that begins with "-" is an option, but a lone "-": standard input.
bool IsShortOption(std::string_view arg) {
  return arg != kStandardInputName;
}

class RunHandler final : public CommandLineHandler {
 public:
  explicit RunHandler(RunCommandLine& commandLine) : commandLine_(commandLine) {}

  std::string Option(int id, std::string_view value) override {
    return kRunOptions[static_cast<std::size_t>(id)].apply(commandLine_, value);
  }

  void Operand(std::string_view arg, bool /*afterOptions*/) override {
    commandLine_.files.emplace_back(arg);
  }

 private:
  RunCommandLine& commandLine_;
};

// The machine's settings tried on a machine of their own: axes first, as the skip
// positions name them. "" when they all hold.
std::string MachineProblem(const program::MachineSettings& machine) {
  program::NcState nc;
  if (const auto problem = nc.SetAxes(machine.axes)) {
    return "--axes " + machine.axes + ": " + *problem;
  }
  if (const auto problem = nc.SetPowerOnCodes(machine.powerOnCodes)) {
    return "--modal " + machine.powerOnCodes + ": " + *problem;
  }
  for (const std::string& word : machine.skipPositions) {
    if (const auto problem = nc.AddSkipPositions(word)) {
      return "--skip " + word + ": " + *problem;
    }
  }
  for (const std::string& feature : machine.part) {
    if (const auto problem = nc.AddPartFeature(feature)) {
      return "--part '" + feature + "': " + *problem;
    }
  }
  return {};
}

// What the options say together that none says alone.
std::string CommandLineProblem(const RunCommandLine& commandLine) {
  if (commandLine.files.empty() && !commandLine.call) {
    return "no program file given";
  }
  if (std::count(commandLine.files.begin(), commandLine.files.end(),
                 std::filesystem::path(kStandardInputName)) > 1) {
    return "standard input (\"-\") can be read once only";
  }
  return MachineProblem(commandLine.run.machine);
}

}  // namespace

ParsedRunCommandLine ParseRunCommandLine(std::span<char* const> args) {
  ParsedRunCommandLine parsed;
  RunHandler handler(parsed.commandLine);
  const CommandLineRules rules{kOptions, IsShortOption, /*emptyValueIsMissing=*/false};
  const ParsedCommandLine commandLine = ParseCommandLine(args, rules, handler);
  parsed.commandLine.action = commandLine.action;
  parsed.error = commandLine.error;
  if (parsed.error.empty() && parsed.commandLine.action == Action::kRun) {
    parsed.error = CommandLineProblem(parsed.commandLine);
  }
  return parsed;
}

std::string_view RunUsage() {
  return kUsage;
}

std::string_view RunHelp() {
  return kHelp;
}

}  // namespace quelvar::cli
