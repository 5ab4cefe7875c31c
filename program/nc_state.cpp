#include "program/nc_state.h"

#include <algorithm>
#include <cmath>

#include "engine/number_text.h"
#include "program/canned_cycle.h"
#include "program/concat.h"
#include "program/cutter_compensation.h"
#include "program/limits.h"

namespace quelvar::program {
namespace {

constexpr GCode kNoCode = -1;

struct GCodeRow {
  GCode code;
  std::uint8_t group;  // 0: acts in its block only
  bool powerOn;
};

// Every G code the control knows, by code: its modal group and whether it is the group's
// code at power-on.
// clang-format off
constexpr GCodeRow kGCodes[] = {
    {0, kMotionGroup, true},     {10, kMotionGroup, false},   {20, kMotionGroup, false},   {30, kMotionGroup, false},
    {40, kOneShotCodes, false},  {90, kOneShotCodes, false},  {100, kOneShotCodes, false},
    {150, kPolarGroup, true},  {160, kPolarGroup, false},
    {170, kPlaneGroup, true},   {180, kPlaneGroup, false},  {190, kPlaneGroup, false},
    {200, kUnitsGroup, false},  {210, kUnitsGroup, true},
    {280, kOneShotCodes, false}, {300, kOneShotCodes, false}, {310, kOneShotCodes, false},
    {400, kCutterCompensationGroup, true},   {410, kCutterCompensationGroup, false},  {420, kCutterCompensationGroup, false},
    {430, kToolLengthGroup, false},  {440, kToolLengthGroup, false},  {490, kToolLengthGroup, true},
    {500, kScalingGroup, true},  {501, kMirrorGroup, true},  {510, kScalingGroup, false}, {511, kMirrorGroup, false},
    {520, kOneShotCodes, false}, {530, kOneShotCodes, false},
    {540, kWorkSystemGroup, true},  {541, kWorkSystemGroup, false}, {550, kWorkSystemGroup, false}, {560, kWorkSystemGroup, false},
    {570, kWorkSystemGroup, false}, {580, kWorkSystemGroup, false}, {590, kWorkSystemGroup, false},
    {610, kCuttingModeGroup, false}, {620, kCuttingModeGroup, false}, {630, kCuttingModeGroup, false}, {640, kCuttingModeGroup, true},
    {650, kOneShotCodes, false}, {660, kModalCallGroup, false}, {670, kModalCallGroup, true},
    {680, kRotationGroup, false}, {690, kRotationGroup, true},
    {730, kCannedCycleGroup, false},  {740, kCannedCycleGroup, false},  {760, kCannedCycleGroup, false},  {800, kCannedCycleGroup, true},
    {810, kCannedCycleGroup, false},  {820, kCannedCycleGroup, false},  {830, kCannedCycleGroup, false},  {840, kCannedCycleGroup, false},
    {850, kCannedCycleGroup, false},  {860, kCannedCycleGroup, false},  {870, kCannedCycleGroup, false},  {880, kCannedCycleGroup, false},  {890, kCannedCycleGroup, false},
    {900, kDistanceGroup, true},   {910, kDistanceGroup, false},
    {920, kOneShotCodes, false},
    {940, kFeedModeGroup, true},   {950, kFeedModeGroup, false},
    {960, kSpindleSpeedGroup, false}, {970, kSpindleSpeedGroup, true},
    {980, kCycleReturnGroup, true},  {990, kCycleReturnGroup, false},
};
// clang-format on
static_assert(std::is_sorted(std::begin(kGCodes), std::end(kGCodes),
                             [](const GCodeRow& a, const GCodeRow& b) { return a.code < b.code; }));

const GCodeRow* FindGCode(std::int64_t code) {
  const auto* row = std::lower_bound(std::begin(kGCodes), std::end(kGCodes), code,
                                     [](const GCodeRow& r, std::int64_t c) { return r.code < c; });
  return row != std::end(kGCodes) && row->code == code ? row : nullptr;
}

constexpr std::string_view kAxisLetters = "XYZABCUVW";

std::string GText(double value) {
  std::string text;
  if (NcWordFormat().Append(text, 'G', value, false)) {
    return Concat("G", std::isfinite(value) ? NumberText(value).View() : "?");
  }
  return text;
}

std::optional<int> WholeIn(std::optional<double> value, int first, int last) {
  if (!value || *value != std::floor(*value) || *value < first || *value > last) {
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

std::size_t Index(int value) {
  return static_cast<std::size_t>(value);
}

}  // namespace

// The words of one block, sorted by what they do, before anything changes.
struct NcState::BlockWords {
  std::array<GCode, kModalGroups> modal{};
  std::uint32_t groupsGiven = 0;
  GCode oneShot = kNoCode;  // G04, G10, G28, G30, G31, G52, G53, G92 (G09 changes nothing here)
  bool call = false;        // G65 or G66: the other words are arguments
  AxisValues axis{};
  std::uint16_t axesGiven = 0;
  std::array<double, kRecordedLetters.size()> recorded{};
  std::uint16_t recordedGiven = 0;
  std::optional<double> i, j, k, r, p, l, q;
  bool programEnd = false;
  bool toolChange = false;             // M06
  std::optional<double> dwellSeconds;  // G04 X or U
  int drillSlot = -1;
  int additional = 1;
  MoveKind motion = MoveKind::kNone;
  bool drills = false;            // a drilling cycle in force, and axis words: holes are drilled
  CycleHole hole;                 // the cycle's levels and data as this block leaves them
  int holes = 1;                  // K (or L) repeats
  std::uint8_t wholeWords = 0;    // bit n: the n-th of IJKRPLQ written without a decimal point
  CoordinateTransform transform;  // as the block leaves it
  PolarPoint polar;               // G16: before the block's move, after it once planned
  AxisValues programmedStart{};
  AxisValues programmedEnd{};

  ArcCircle arc;             // motion kClockwise or kCounterClockwise
  bool compensated = false;  // cutter compensation gives out the tool's moves
  double cutterRadius = 0;   // the D offset from this block on
  CompensationBlock compensation;

  bool Gives(int group) const { return (groupsGiven & (1U << group)) != 0; }
  // G68, G51, G51.1 and G50.1 take the block's axis words as a centre or as axes: no move.
  bool SetsFrame() const {
    return (Gives(kRotationGroup) && modal[kRotationGroup] == kG68) ||
           (Gives(kScalingGroup) && modal[kScalingGroup] == kG51) || Gives(kMirrorGroup);
  }
};

NcState::NcState() {
  powerOn_.fill(kNoCode);
  for (const GCodeRow& row : kGCodes) {
    if (row.powerOn) {
      powerOn_[row.group] = row.code;
    }
  }
  modal_ = powerOn_;
  const std::optional<std::string> all = SetAxes(kAxisLetters);
  (void)all;
  compensation_ = std::make_unique<CutterCompensation>();
}

NcState::~NcState() = default;

void NcState::SetCompensationSettings(const CompensationSettings& settings) {
  compensation_->SetSettings(settings);
}

std::optional<std::string> NcState::SetAxes(std::string_view letters) {
  if (letters.empty() || letters.size() > kMaxAxes) {
    return "the machine needs 1 to 9 axes of X Y Z A B C U V W";
  }
  std::array<char, kMaxAxes> chosen{};
  for (std::size_t slot = 0; slot < letters.size(); ++slot) {
    const char letter = letters[slot];
    if (kAxisLetters.find(letter) == std::string_view::npos) {
      return Concat(letter, " is no axis: the axes are X Y Z A B C U V W");
    }
    if (letters.substr(0, slot).find(letter) != std::string_view::npos) {
      return Concat("axis ", letter, " is named twice");
    }
    chosen[slot] = letter;
  }
  axisLetters_ = chosen;
  axisCount_ = static_cast<int>(letters.size());
  skipTouches_ = {};
  touchesTaken_ = {};
  return std::nullopt;
}

std::optional<std::string> NcState::SetPowerOnCodes(std::string_view codes) {
  std::array<GCode, kModalGroups> powerOn = powerOn_;
  std::size_t pos = 0;
  while (pos < codes.size()) {
    if (codes[pos] == ' ') {
      ++pos;
      continue;
    }
    const std::size_t end = codes.find_first_not_of("0123456789.", pos + 1);
    const std::string_view word = codes.substr(pos, end - pos);
    const std::optional<double> value = ReadDecimal(word.substr(1));
    const std::optional<std::int64_t> code =
        value ? RoundToIncrements(*value, 1) : std::optional<std::int64_t>();
    const GCodeRow* row = code ? FindGCode(*code) : nullptr;
    if (word.front() != 'G' || row == nullptr) {
      return Concat(word, " is not a G code of this control");
    }
    if (row->group == kOneShotCodes) {
      return Concat(word, " acts in its block only and has no power-on state");
    }
    powerOn[row->group] = row->code;
    pos = end == std::string_view::npos ? codes.size() : end;
  }
  powerOn_ = powerOn;
  modal_ = powerOn_;
  return std::nullopt;
}

std::optional<std::string> NcState::AddSkipPositions(std::string_view list) {
  std::array<std::vector<double>, kMaxAxes> touches = skipTouches_;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    const std::size_t comma = std::min(list.find(',', pos), list.size());
    std::string_view word = list.substr(pos, comma - pos);
    word.remove_prefix(std::min(word.find_first_not_of(' '), word.size()));
    word.remove_suffix(word.size() - (word.find_last_not_of(' ') + 1));
    const char letter = word.empty() ? ' ' : word.front();
    const int slot = FindAxis(letter);
    if (slot < 0) {
      return Concat("a skip position needs an axis of the machine and a value (Z-12.345), not \"",
                    word, "\"");
    }
    const std::optional<double> value = ReadDecimal(word.substr(1));
    if (!value) {
      return Concat("the skip position ", word, " needs a number after ", letter);
    }
    touches[Index(slot)].push_back(*value);
    pos = comma + 1;
  }
  skipTouches_ = std::move(touches);
  return std::nullopt;
}

std::optional<std::string> NcState::AddPartFeature(std::string_view text) {
  PartFeature feature;
  if (auto problem = ReadPartFeature(text, feature)) {
    return problem;
  }
  part_.push_back(feature);
  return std::nullopt;
}

std::optional<std::string> NcState::SetProbeRadius(double radius) {
  if (!(radius >= 0) || !std::isfinite(radius)) {
    return "the probe's ball radius is a number of 0 or more";
  }
  probeRadius_ = radius;
  return std::nullopt;
}

NcBlockResult NcState::Execute(std::span<const NcWord> words) {
  moves_.clear();
  programmedMoves_.clear();
  NcBlockResult result;
  BlockWords block;
  std::optional<std::string> alarm = ReadWords(words, block);
  if (!alarm) {
    alarm = CheckData(block);
  }
  if (!alarm) {
    alarm = PlanTransform(block);
  }
  if (!alarm) {
    alarm = PlanMotion(block);
  }
  if (!alarm) {
    alarm = PlanCompensation(block);
  }
  if (alarm) {
    result.alarm = std::move(*alarm);
    return result;
  }
  const AxisValues before = WorkPositions();
  ApplyModal(block, result);
  for (std::size_t index = 0; index < kRecordedLetters.size(); ++index) {
    if ((block.recordedGiven & (1U << index)) != 0 && last_[index] != block.recorded[index]) {
      last_[index] = block.recorded[index];
      result.letters |= static_cast<std::uint16_t>(1U << index);
    }
  }
  dGiven_ = dGiven_ || (block.recordedGiven & (1U << kRecordedLetters.find('D'))) != 0;
  cutterRadius_ = block.compensated ? block.cutterRadius : cutterRadius_;
  ApplyToolLength(block);
  result.programEnd = block.programEnd;
  SetSpindle(block);
  if (block.oneShot == kG10) {
    SetData(block);
    result.offsets = true;
  } else if (block.oneShot == kG92) {
    SetShift(block);
    result.offsets = block.axesGiven != 0;
  } else if (block.oneShot == kG52) {
    SetLocal(block);
    result.offsets = block.axesGiven != 0;
  } else if (block.motion != MoveKind::kNone) {
    MoveAxes(block, result);
    MovesToWorkpieceSystem();
    result.motion = true;
  }
  AddStandingMoves(block);
  ApplyCompensation(block);
  ApplyResets(block, result);
  const AxisValues after = WorkPositions();
  for (int slot = 0; slot < axisCount_; ++slot) {
    if (after[Index(slot)] != before[Index(slot)]) {
      result.axes |= static_cast<std::uint16_t>(1U << slot);
    }
  }
  return result;
}

bool NcState::InchFor(std::span<const NcWord> words) const {
  bool inch = Inch();
  for (const NcWord& word : words) {
    // read as ReadGCode reads the code
    const std::optional<std::int64_t> code =
        word.letter == 'G' ? RoundToIncrements(word.value, 1) : std::nullopt;
    if (code == kG20 || code == kG21) {
      inch = code == kG20;
    }
  }
  return inch;
}

void NcState::FinishMoves(bool afterBlock) {
  if (!afterBlock) {
    moves_.clear();
    programmedMoves_.clear();
  }
  compensation_->Finish(moves_);
}

void NcState::ResumeModalCall() {
  modal_[kModalCallGroup] = kG66;
}

void NcState::Record(char letter, double value) {
  if (letter == 'N' || letter == 'O') {
    last_[kRecordedLetters.find(letter)] = value;
  }
}

// Sorts the words; G codes first, since G04 makes X a time and G65 makes every other word
// an argument.
std::optional<std::string> NcState::ReadWords(std::span<const NcWord> words,
                                              BlockWords& block) const {
  block.modal = modal_;
  for (const NcWord& word : words) {
    if (word.letter == 'G') {
      if (auto alarm = ReadGCode(word.value, block)) {
        return alarm;
      }
    }
  }
  if (block.call) {
    return std::nullopt;
  }
  for (const NcWord& word : words) {
    if (word.letter != 'G') {
      if (auto alarm = ReadWord(word, block)) {
        return alarm;
      }
    }
  }
  // A motion code ends a canned cycle unless the block starts one.
  if ((block.groupsGiven & (1U << kMotionGroup)) != 0 &&
      (block.groupsGiven & (1U << kCannedCycleGroup)) == 0) {
    block.modal[kCannedCycleGroup] = kG80;
  }
  return std::nullopt;
}

std::optional<std::string> NcState::ReadGCode(double value, BlockWords& block) {
  const std::optional<std::int64_t> code = RoundToIncrements(value, 1);
  const GCodeRow* row = code ? FindGCode(*code) : nullptr;
  if (row == nullptr) {
    return Concat(GText(value), " is not a G code of this control");
  }
  if (row->group != kOneShotCodes) {
    block.modal[row->group] = row->code;
    block.groupsGiven |= 1U << row->group;
  } else if (row->code == kG65) {
    block.call = true;
  } else if (row->code != kG09) {
    if (block.oneShot != kNoCode && block.oneShot != row->code) {
      return Concat(GText(block.oneShot / 10.0), " and ", GText(row->code / 10.0),
                    " cannot share a block");
    }
    block.oneShot = row->code;
  }
  block.call = block.call || row->code == kG66;
  return std::nullopt;
}

std::optional<std::string> NcState::ReadWord(const NcWord& word, BlockWords& block) const {
  const char letter = word.letter;
  const int slot = FindAxis(letter);
  if (block.oneShot == kG04 && (letter == 'X' || letter == 'U')) {
    block.dwellSeconds = word.value;
    return std::nullopt;
  }
  if (slot >= 0) {
    if ((block.axesGiven & (1U << slot)) != 0) {
      return Concat(letter, " is given twice in one block");
    }
    block.axis[Index(slot)] = word.value;
    block.axesGiven |= static_cast<std::uint16_t>(1U << slot);
    return std::nullopt;
  }
  if (letter != 'B' && kAxisLetters.find(letter) != std::string_view::npos) {
    return Concat("the machine has no ", letter, " axis");
  }
  const std::size_t recorded = kRecordedLetters.find(letter);
  if (recorded != std::string_view::npos) {
    if ((letter == 'H' || letter == 'D') && !WholeIn(word.value, 0, kToolOffsets)) {
      return Concat(letter, " needs a tool offset number from 0 to 999");
    }
    if (letter == 'M' && (word.value == 98 || word.value == 99)) {
      return std::nullopt;
    }
    block.programEnd = block.programEnd || (letter == 'M' && (word.value == 2 || word.value == 30));
    block.toolChange = block.toolChange || (letter == 'M' && word.value == 6);
    block.recorded[recorded] = word.value;
    block.recordedGiven |= static_cast<std::uint16_t>(1U << recorded);
    return std::nullopt;
  }
  constexpr std::string_view kParameters = "IJKRPLQ";
  std::optional<double>* parameters[] = {&block.i, &block.j, &block.k, &block.r,
                                         &block.p, &block.l, &block.q};
  const std::size_t parameter = kParameters.find(letter);
  if (parameter != std::string_view::npos) {
    *parameters[parameter] = word.value;
    // as the word is written: a computed one has its point where the address takes one
    const bool point =
        word.literal ? word.text.find('.') != std::string_view::npos : IsDecimalAddress(letter);
    block.wholeWords = static_cast<std::uint8_t>(block.wholeWords | (point ? 0 : 1U << parameter));
  }
  return std::nullopt;
}

int NcState::FindAxis(char letter) const {
  const auto* end = axisLetters_.begin() + axisCount_;
  const auto* found = std::find(axisLetters_.begin(), end, letter);
  return found == end ? -1 : static_cast<int>(found - axisLetters_.begin());
}

// What the block's data codes need, checked before anything changes.
std::optional<std::string> NcState::CheckData(BlockWords& block) const {
  if (block.modal[kWorkSystemGroup] == kG54_1 &&
      (block.groupsGiven & (1U << kWorkSystemGroup)) != 0) {
    const std::optional<int> p = block.p ? WholeIn(block.p, 1, kAdditionalSystems) : 1;
    if (!p) {
      return "G54.1 needs P1 to P48";
    }
    block.additional = *p;
  } else {
    block.additional = additional_;
  }
  if (block.oneShot == kG10) {
    const std::optional<int> l = WholeIn(block.l, 0, 20);
    const int last = l == 2 ? 6 : l == 20 ? kAdditionalSystems : kToolOffsets;
    if (!l || (*l != 2 && *l != 20 && (*l < 10 || *l > 13))) {
      return "G10 needs L2, L20 or L10 to L13";
    }
    if (!WholeIn(block.p, *l == 2 ? 0 : 1, last)) {
      return Concat("G10 L", *l, " needs P", *l == 2 ? 0 : 1, " to P", last);
    }
    if (*l >= 10 && *l <= 13 && !block.r) {
      return Concat("G10 L", *l, " needs R, the offset value");
    }
  }
  if (block.oneShot == kG04) {
    if (block.p && !block.dwellSeconds && *block.p != std::floor(*block.p)) {
      return "G04 P is a whole number of milliseconds (X gives seconds)";
    }
    if (block.dwellSeconds.value_or(block.p.value_or(0)) < 0) {
      return "G04 needs a dwell time of 0 or more";
    }
  }
  if (block.modal[kCannedCycleGroup] != kG80 && !block.call) {
    const GCode plane = block.modal[kPlaneGroup];
    const char drill = plane == kG17 ? 'Z' : plane == kG18 ? 'Y' : 'X';
    block.drillSlot = FindAxis(drill);
    if (block.drillSlot < 0 && block.axesGiven != 0) {
      return Concat("a drilling cycle in this plane needs the ", drill, " axis");
    }
  }
  return std::nullopt;
}

// What the block's axis words do, from its codes: no move for a call, a dwell, G10 or G92.
MoveKind NcState::MotionOf(const BlockWords& block) {
  const GCode oneShot = block.oneShot;
  if (block.call || block.axesGiven == 0 || oneShot == kG04 || oneShot == kG10 || oneShot == kG92 ||
      oneShot == kG52 || block.SetsFrame()) {
    return MoveKind::kNone;
  }
  if (oneShot == kG28 || oneShot == kG30) {
    return MoveKind::kReference;
  }
  if (oneShot == kG53) {
    return MoveKind::kRapid;
  }
  if (oneShot == kG31) {
    return MoveKind::kSkip;
  }
  constexpr MoveKind kByCode[] = {MoveKind::kRapid, MoveKind::kLinear, MoveKind::kClockwise,
                                  MoveKind::kCounterClockwise};
  return kByCode[Index(block.modal[kMotionGroup] / 10)];
}

// The block's move, found before anything changes: an arc the control refuses is an alarm
// while the machine still stands where it stood, in the modal state it had. The arc is
// checked as programmed; mirror, scaling and rotation move it whole, if it stays a circle.
std::optional<std::string> NcState::PlanMotion(BlockWords& block) const {
  block.motion = MotionOf(block);
  block.drills = block.motion != MoveKind::kNone && block.motion != MoveKind::kReference &&
                 block.oneShot != kG53 && block.modal[kCannedCycleGroup] != kG80;
  if (auto alarm = PlanCycle(block)) {
    return alarm;
  }
  if (block.drills || block.motion == MoveKind::kNone) {
    return std::nullopt;
  }
  block.programmedEnd = ProgrammedTarget(block, block.programmedStart, block.polar);
  if (block.motion != MoveKind::kClockwise && block.motion != MoveKind::kCounterClockwise) {
    return std::nullopt;
  }
  ArcWords arc;
  arc.plane = block.modal[kPlaneGroup] / 10;
  arc.clockwise = block.motion == MoveKind::kClockwise;
  arc.start = XyzOf(block.programmedStart);
  arc.end = XyzOf(block.programmedEnd);
  arc.ijk = {block.i.value_or(0), block.j.value_or(0), block.k.value_or(0)};
  arc.r = block.r;
  const double increment =
      block.modal[kUnitsGroup] == kG20 ? metricIncrement_ / 10 : metricIncrement_;
  if (auto alarm = SolveArc(arc, increment, block.arc)) {
    return alarm;
  }
  if (!block.transform.KeepsCircles(arc.plane)) {
    return "an arc cannot be scaled by factors of different sizes on the two axes of its plane";
  }
  return std::nullopt;
}

// The transforms as the block leaves them, checked before anything changes. Their centres
// are points of the programmed system, absolute in G90 and G91; an axis left out takes
// the tool's programmed position.
std::optional<std::string> NcState::PlanTransform(BlockWords& block) const {
  block.transform = transform_;
  block.polar = polar_;
  if (block.call) {
    return std::nullopt;
  }
  block.programmedStart =
      ProgrammedPositionsIn(SystemOf(block.modal[kWorkSystemGroup], block.additional));
  const XyzValues here = XyzOf(block.programmedStart);
  if (block.Gives(kMirrorGroup)) {
    if (auto alarm = PlanMirror(block)) {
      return alarm;
    }
  }
  if (block.Gives(kScalingGroup)) {
    if (auto alarm = PlanScaling(block, here)) {
      return alarm;
    }
  }
  if (block.Gives(kRotationGroup)) {
    PlanRotation(block, here);
  }
  const int plane = block.modal[kPlaneGroup] / 10;
  if (block.transform.Rotated() && block.transform.RotationPlane() != plane) {
    return "the plane cannot change while G68 rotates another: G69 first";
  }
  if (block.modal[kPolarGroup] == kG16 && modal_[kPolarGroup] != kG16) {
    const std::array<int, 3> axes = PlaneAxes(plane);
    block.polar = PolarPoint::About0({here[Index(axes[0])], here[Index(axes[1])]});
  }
  return std::nullopt;
}

// G51.1 mirrors the X, Y or Z it names about the value given; G50.1 ends the mirror of the
// axes it names, or of every axis when it names none. Group 22 reads G51.1 while any is.
std::optional<std::string> NcState::PlanMirror(BlockWords& block) const {
  const bool on = block.modal[kMirrorGroup] == kG51_1;
  if (on && block.axesGiven == 0) {
    return "G51.1 needs the axes to mirror and where (G51.1 X50.)";
  }
  for (int slot = 0; slot < axisCount_; ++slot) {
    const std::size_t axis = kAxisLetters.find(axisLetters_[Index(slot)]);
    const bool given = (block.axesGiven & (1U << slot)) != 0;
    if (given && axis > 2) {
      return Concat(on ? "G51.1" : "G50.1", " mirrors X, Y and Z only, not ",
                    axisLetters_[Index(slot)]);
    }
    if (axis <= 2 && (given || (!on && block.axesGiven == 0))) {
      block.transform.SetMirror(static_cast<int>(axis),
                                on ? std::optional<double>(block.axis[Index(slot)]) : std::nullopt);
    }
  }
  block.modal[kMirrorGroup] = block.transform.Mirrored() ? kG51_1 : kG50_1;
  return std::nullopt;
}

// G51: P scales X, Y and Z alike, I J K each axis (one given wins over P for its axis); a
// factor written without a decimal point counts in the control's unit for it.
std::optional<std::string> NcState::PlanScaling(BlockWords& block, const XyzValues& here) const {
  if (block.modal[kScalingGroup] == kG50) {
    block.transform.EndScaling();
    return std::nullopt;
  }
  const std::optional<double> words[] = {block.i, block.j, block.k};
  if (!block.p && !block.i && !block.j && !block.k) {
    return "G51 needs P, or I J K, the scaling factors";
  }
  XyzValues centre = here;
  XyzValues factors{};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const int slot = FindAxis(kAxisLetters[axis]);
    if (slot >= 0 && (block.axesGiven & (1U << slot)) != 0) {
      centre[axis] = block.axis[Index(slot)];
    }
    const std::size_t letter = words[axis] ? axis : 4;  // I J K, else P, in IJKRPLQ order
    const double value = words[axis] ? *words[axis] : block.p.value_or(1);
    const bool whole = (words[axis] || block.p) && (block.wholeWords & (1U << letter)) != 0;
    factors[axis] = whole ? value * transformSettings_.scaleUnit : value;
    if (factors[axis] == 0) {
      return Concat("G51 cannot scale ", kAxisLetters[axis], " by 0");
    }
  }
  block.transform.SetScaling(centre, factors);
  return std::nullopt;
}

// G68 turns the plane in force about the centre by R degrees (0 without R), R added to the
// angle in force in G91 where the control is set so; G69 ends it.
void NcState::PlanRotation(BlockWords& block, const XyzValues& here) const {
  if (block.modal[kRotationGroup] == kG69) {
    block.transform.EndRotation();
    return;
  }
  const int plane = block.modal[kPlaneGroup] / 10;
  const std::array<int, 3> axes = PlaneAxes(plane);
  PlaneCoordinates centre{};
  for (std::size_t k = 0; k < 2; ++k) {
    const int slot = FindAxis(kAxisLetters[Index(axes[k])]);
    const bool given = slot >= 0 && (block.axesGiven & (1U << slot)) != 0;
    centre[k] = given ? block.axis[Index(slot)] : here[Index(axes[k])];
  }
  const bool added = transformSettings_.incrementalRotation && block.modal[kDistanceGroup] == kG91;
  const double degrees = block.r.value_or(0) + (added ? transform_.RotationDegrees() : 0);
  block.transform.SetRotation(plane, centre, degrees);
}

void NcState::ApplyModal(const BlockWords& block, NcBlockResult& result) {
  for (std::size_t group = 1; group < kModalGroups; ++group) {
    if (block.modal[group] != modal_[group]) {
      result.groups |= 1U << group;
    }
  }
  modal_ = block.modal;
  transform_ = block.transform;
  polar_ = block.polar;
  if (block.additional != additional_) {
    result.groups |= 1U << kWorkSystemGroup;
    additional_ = block.additional;
  }
  if (block.call || block.oneShot == kG10 || modal_[kCannedCycleGroup] == kG80 ||
      block.drillSlot < 0) {
    return;
  }
  initialLevel_ = block.hole.initial;
  rLevel_ = block.hole.r;
  bottom_ = block.hole.bottom;
  q_ = block.hole.q;
  dwell_ = block.hole.dwellSeconds;
}

// G10: a work offset from the axis words, or a tool offset from R; absolute in G90,
// added in G91.
void NcState::SetData(const BlockWords& block) {
  const int l = static_cast<int>(*block.l);
  const int p = static_cast<int>(*block.p);
  const bool add = modal_[kDistanceGroup] == kG91;
  if (l == 2 || l == 20) {
    AxisValues& offset = workOffsets_[Index(l == 2 ? p : kFirstAdditionalSystem + p - 1)];
    for (int slot = 0; slot < axisCount_; ++slot) {
      if ((block.axesGiven & (1U << slot)) != 0) {
        offset[Index(slot)] = block.axis[Index(slot)] + (add ? offset[Index(slot)] : 0);
      }
    }
    return;
  }
  constexpr ToolOffsetKind kByL[] = {ToolOffsetKind::kHGeometry, ToolOffsetKind::kHWear,
                                     ToolOffsetKind::kDGeometry, ToolOffsetKind::kDWear};
  const ToolOffsetKind kind = kByL[Index(l - 10)];
  SetToolOffset(kind, p, *block.r + (add ? ToolOffset(kind, p) : 0));
}

// G92: the machine stays; the workpiece system moves so that it reads the given values.
void NcState::SetShift(const BlockWords& block) {
  for (int slot = 0; slot < axisCount_; ++slot) {
    if ((block.axesGiven & (1U << slot)) != 0) {
      shift_[Index(slot)] += WorkPosition(slot) - block.axis[Index(slot)];
    }
  }
}

// G52: the local system's zero at the given point of the workpiece system, in every work
// system; an axis left out keeps its own, G52 X0 Y0 Z0 ends it.
void NcState::SetLocal(const BlockWords& block) {
  for (int slot = 0; slot < axisCount_; ++slot) {
    if ((block.axesGiven & (1U << slot)) != 0) {
      local_[Index(slot)] = block.axis[Index(slot)];
    }
  }
}

void NcState::MoveAxes(const BlockWords& block, NcBlockResult& result) {
  if (block.drills) {
    Drill(block);
    return;
  }
  Move move;
  move.kind = block.motion;
  move.plane = static_cast<std::uint8_t>(modal_[kPlaneGroup] / 10);
  move.start = WorkPositions();
  move.feed = FeedOf(block);
  AxisValues target = ToWork(transform_, block.programmedEnd);
  const AxisValues planned = target;
  if (move.kind == MoveKind::kReference) {
    move.via = target;
    for (int slot = 0; slot < axisCount_; ++slot) {
      if ((block.axesGiven & (1U << slot)) != 0) {
        target[Index(slot)] = -OffsetSum(slot);
      }
    }
  } else if (block.oneShot == kG53) {
    for (int slot = 0; slot < axisCount_; ++slot) {
      if ((block.axesGiven & (1U << slot)) != 0) {
        target[Index(slot)] = block.axis[Index(slot)] - OffsetSum(slot) - ToolShift(slot);
      }
    }
  } else if (move.kind == MoveKind::kSkip) {
    result.skipUnsignalled = !Skip(move.start, target);
    skipped_ = target;
  } else if (move.kind == MoveKind::kClockwise || move.kind == MoveKind::kCounterClockwise) {
    move.centre = transform_.Apply(block.arc.centre);
    move.fullCircle = block.arc.fullCircle;
    if (transform_.SwapsSides(move.plane)) {
      move.kind =
          move.kind == MoveKind::kClockwise ? MoveKind::kCounterClockwise : MoveKind::kClockwise;
    }
  }
  SetMachine(target);
  RememberProgrammed(block.programmedEnd, target == planned);
  move.end = target;
  if (!block.arc.still) {
    (block.compensated ? programmedMoves_ : moves_).push_back(move);
  }
}

// The cycle's levels and data as the block leaves them, and for a block that drills, the
// alarms of its holes: found before anything changes. The levels are programmed points: R
// absolute in G90 and from the initial level in G91, the bottom absolute in G90 and from R
// in G91, the initial level where the drilling axis stood when the cycle began.
std::optional<std::string> NcState::PlanCycle(BlockWords& block) const {
  if (block.call || block.oneShot == kG10 || block.modal[kCannedCycleGroup] == kG80 ||
      block.drillSlot < 0) {
    return std::nullopt;
  }
  const std::size_t drill = Index(block.drillSlot);
  const bool starts = modal_[kCannedCycleGroup] == kG80;
  const bool incremental = block.modal[kDistanceGroup] == kG91;
  const bool inch = block.modal[kUnitsGroup] == kG20;
  CycleHole& hole = block.hole;
  hole.code = block.modal[kCannedCycleGroup];
  hole.plane = static_cast<std::uint8_t>(block.modal[kPlaneGroup] / 10);
  const std::array<int, 3> axes = PlaneAxes(hole.plane);
  for (std::size_t k = 0; k < 3; ++k) {
    hole.slots[k] = FindAxis(kAxisLetters[Index(axes[k])]);
  }
  hole.initial = starts ? block.programmedStart[drill] : initialLevel_;
  hole.r = block.r ? *block.r + (incremental ? hole.initial : 0) : starts ? hole.initial : rLevel_;
  const bool depthGiven = (block.axesGiven & (1U << drill)) != 0;
  hole.bottom = depthGiven ? block.axis[drill] + (incremental ? hole.r : 0)
                : starts   ? hole.initial
                           : bottom_;
  hole.q = block.q ? std::fabs(*block.q) : starts ? 0 : q_;
  hole.dwellSeconds = block.p ? *block.p / 1000 : starts ? 0 : dwell_;
  hole.returnToR = block.modal[kCycleReturnGroup] == kG99;
  hole.peckRetract = cycleSettings_.peckRetract / (inch ? 25.4 : 1);
  hole.peckClearance = cycleSettings_.peckClearance / (inch ? 25.4 : 1);
  hole.shift = cycleSettings_.boreShift;
  return block.drills ? CheckHoles(block) : std::nullopt;
}

// K (or L) holes, each with the moves of one hole, within the bound of one block.
std::optional<std::string> NcState::CheckHoles(BlockWords& block) const {
  const char letter = block.k || !block.l ? 'K' : 'L';
  const std::optional<double> count = letter == 'K' ? block.k : block.l;
  const std::optional<int> holes = count ? WholeIn(count, 0, kMaxCount) : 1;
  if (!holes) {
    return Concat(letter, " needs a repeat count from 0 to ", kMaxCount);
  }
  block.holes = *holes;
  if (auto problem = CycleProblem(block.hole)) {
    return problem;
  }
  const std::optional<std::size_t> perHole = HoleMoveBound(block.hole, kMaxCycleMoves);
  if (!perHole || *perHole * block.holes > kMaxCycleMoves) {
    return Concat("the cycle would make more than ", kMaxCycleMoves,
                  " moves in one block: a Q too small for the depth, or K too large");
  }
  return std::nullopt;
}

// The holes of a canned cycle: in G91 each of K holes the given distance on from the last,
// in G90 K times the same hole. The holes and levels are programmed points, moved by the
// transforms in force; the pecks, retracts and shifts are the machine's own and are not.
void NcState::Drill(const BlockWords& block) {
  const std::size_t drill = Index(block.drillSlot);
  const auto workLevel = [&](const AxisValues& hole, double level) {
    AxisValues at = hole;
    at[drill] = level;
    return ToWork(transform_, at)[drill];
  };
  AxisValues position = WorkPositions();
  AxisValues programmed = block.programmedStart;
  for (int n = 0; n < block.holes; ++n) {
    programmed = ProgrammedTarget(block, programmed, polar_);
    CycleHole hole = block.hole;
    hole.feed = FeedOf(block);
    hole.initial = workLevel(programmed, block.hole.initial);
    hole.r = workLevel(programmed, block.hole.r);
    hole.bottom = workLevel(programmed, block.hole.bottom);
    position = AppendHoleMoves(hole, position, ToWork(transform_, programmed), moves_);
    programmed[drill] =
        block.hole.returnToR && block.hole.code != kG87 ? block.hole.r : block.hole.initial;
  }
  SetMachine(position);
  RememberProgrammed(programmed, true);
}

// S outside a clamp block is the spindle speed (in G96 the surface speed); S with G50 or
// G92 is the highest speed G96 may turn the spindle at, as lathes and mills give it.
void NcState::SetSpindle(const BlockWords& block) {
  const std::size_t s = kRecordedLetters.find('S');
  if ((block.recordedGiven & (1U << s)) == 0) {
    return;
  }
  (SetsSpindleClamp(block) ? spindleLimit_ : spindle_) = block.recorded[s];
}

bool NcState::SetsSpindleClamp(const BlockWords& block) {
  return block.oneShot == kG92 ||
         ((block.groupsGiven & (1U << kScalingGroup)) != 0 && block.modal[kScalingGroup] == kG50);
}

// The dwell of G04 (X or U in seconds, else P in milliseconds) and the tool change of M06,
// each a move that stands where the tool is.
void NcState::AddStandingMoves(const BlockWords& block) {
  Move standing;
  standing.plane = static_cast<std::uint8_t>(modal_[kPlaneGroup] / 10);
  standing.start = WorkPositions();
  standing.end = standing.start;
  standing.feed = FeedOf(block);
  if (block.oneShot == kG04) {
    standing.kind = MoveKind::kDwell;
    standing.dwell = block.dwellSeconds.value_or(block.p.value_or(0) / 1000);
    moves_.push_back(standing);
  }
  if (block.toolChange) {
    standing.kind = MoveKind::kToolChange;
    standing.dwell = 0;
    moves_.push_back(standing);
  }
}

// The feed, spindle and unit the block's moves go at: its own F, S and codes, else those in
// force. Read before the block changes the state too, as cutter compensation takes its
// moves then.
MoveFeed NcState::FeedOf(const BlockWords& block) const {
  const std::size_t f = kRecordedLetters.find('F');
  const std::size_t s = kRecordedLetters.find('S');
  const bool sGiven = (block.recordedGiven & (1U << s)) != 0;
  const bool clamp = sGiven && SetsSpindleClamp(block);
  MoveFeed feed;
  feed.rate = (block.recordedGiven & (1U << f)) != 0 ? block.recorded[f] : LastValue('F');
  feed.perRevolution = block.modal[kFeedModeGroup] == kG95;
  feed.spindle = sGiven && !clamp ? block.recorded[s] : spindle_;
  feed.constantSurfaceSpeed = block.modal[kSpindleSpeedGroup] == kG96;
  feed.spindleLimit = clamp ? block.recorded[s] : spindleLimit_;
  feed.inch = block.modal[kUnitsGroup] == kG20;
  return feed;
}

// G31: the move stops at the first --skip touch it reaches, else where the probe first
// meets the part, else at its end point: false then, as no signal came.
bool NcState::Skip(const AxisValues& start, AxisValues& target) {
  std::optional<double> stop = NextTouch(start, target);
  const bool touch = stop.has_value();
  if (!touch && !part_.empty()) {
    stop = FirstTouch(part_, XyzOf(start), XyzOf(target), probeRadius_);
  }
  if (!stop) {
    return false;
  }
  for (int slot = 0; slot < axisCount_; ++slot) {
    const std::size_t s = Index(slot);
    const std::size_t taken = touchesTaken_[s];
    const bool signalAxis = touch && taken < skipTouches_[s].size() && target[s] != start[s] &&
                            (skipTouches_[s][taken] - start[s]) / (target[s] - start[s]) == *stop;
    if (signalAxis) {
      target[s] = skipTouches_[s][taken];
      ++touchesTaken_[s];
    } else {
      target[s] = start[s] + *stop * (target[s] - start[s]);
    }
  }
  return true;
}

// How far along the move (0 to 1) the next --skip touch of a moving axis comes.
std::optional<double> NcState::NextTouch(const AxisValues& start, const AxisValues& target) const {
  std::optional<double> stop;
  for (int slot = 0; slot < axisCount_; ++slot) {
    const std::size_t s = Index(slot);
    if (touchesTaken_[s] >= skipTouches_[s].size() || target[s] == start[s]) {
      continue;
    }
    const double t = (skipTouches_[s][touchesTaken_[s]] - start[s]) / (target[s] - start[s]);
    if (t >= 0 && t <= 1 && (!stop || t < *stop)) {
      stop = t;
    }
  }
  return stop;
}

// Where the axis words send the tool from the programmed point `from`, in the block's G90
// or G91; in G16 the plane's first axis word is a radius and the second an angle.
AxisValues NcState::ProgrammedTarget(const BlockWords& block, const AxisValues& from,
                                     PolarPoint& polar) const {
  AxisValues target = from;
  const bool incremental = block.modal[kDistanceGroup] == kG91;
  for (int slot = 0; slot < axisCount_; ++slot) {
    const std::size_t s = Index(slot);
    if ((block.axesGiven & (1U << slot)) != 0) {
      target[s] = block.axis[s] + (incremental ? from[s] : 0);
    }
  }
  if (block.modal[kPolarGroup] != kG16) {
    return target;
  }
  const std::array<int, 3> axes = PlaneAxes(block.modal[kPlaneGroup] / 10);
  const int first = FindAxis(kAxisLetters[Index(axes[0])]);
  const int second = FindAxis(kAxisLetters[Index(axes[1])]);
  const auto word = [&](int slot) {
    const bool given = slot >= 0 && (block.axesGiven & (1U << slot)) != 0;
    return given ? std::optional<double>(block.axis[Index(slot)]) : std::nullopt;
  };
  if (first < 0 || second < 0 || (!word(first) && !word(second))) {
    return target;
  }
  polar =
      polar.Next(word(first), word(second), incremental, {from[Index(first)], from[Index(second)]});
  const PlaneCoordinates point = polar.Point();
  target[Index(first)] = point[0];
  target[Index(second)] = point[1];
  return target;
}

// A programmed point as a work position: X Y Z through mirror, scaling and rotation.
AxisValues NcState::ToWork(const CoordinateTransform& transform,
                           const AxisValues& programmed) const {
  if (!transform.Active()) {
    return programmed;
  }
  AxisValues work = programmed;
  const XyzValues moved = transform.Apply(XyzOf(programmed));
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const int slot = FindAxis(kAxisLetters[axis]);
    if (slot >= 0) {
      work[Index(slot)] = moved[axis];
    }
  }
  return work;
}

// The programmed point of where the tool stands: the one given while it stays where that
// point sent it, else found back through the transforms (after G28, G31 or an offset changed).
AxisValues NcState::ProgrammedPositionsIn(int system) const {
  const AxisValues work = WorkPositionsIn(system);
  if (!transform_.Active()) {
    return work;
  }
  if (system == ActiveSystem() && programmedAt_ == work) {
    return programmed_;
  }
  AxisValues programmed = work;
  const XyzValues back = transform_.Invert(XyzOf(work));
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const int slot = FindAxis(kAxisLetters[axis]);
    if (slot >= 0) {
      programmed[Index(slot)] = back[axis];
    }
  }
  return programmed;
}

void NcState::RememberProgrammed(const AxisValues& programmed, bool reached) {
  programmed_ = programmed;
  programmedAt_ = reached ? std::optional<AxisValues>(WorkPositions()) : std::nullopt;
}

double NcState::ProgrammedPosition(int slot) const {
  return ProgrammedPositionsIn(ActiveSystem())[Slot(slot)];
}

// The moves are drawn in the workpiece system: a pattern repeated under G52 at several
// places shows at each of them.
void NcState::MovesToWorkpieceSystem() {
  if (local_ == AxisValues{}) {
    return;
  }
  const XyzValues localXyz = XyzOf(local_);
  for (Move& move : moves_) {
    for (std::size_t s = 0; s < kMaxAxes; ++s) {
      move.start[s] += local_[s];
      move.end[s] += local_[s];
      move.via[s] += local_[s];
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
      move.centre[axis] += localXyz[axis];
    }
  }
}

void NcState::SetMachine(const AxisValues& target) {
  for (int slot = 0; slot < axisCount_; ++slot) {
    machine_[Index(slot)] = target[Index(slot)] + OffsetSum(slot);
  }
}

// X Y Z of axis values by slot; 0 for an axis the machine lacks.
XyzValues NcState::XyzOf(const AxisValues& values) const {
  XyzValues xyz{};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const int slot = FindAxis("XYZ"[axis]);
    xyz[axis] = slot >= 0 ? values[Index(slot)] : 0;
  }
  return xyz;
}

int NcState::SystemOf(GCode workSystem, int additional) {
  return workSystem == kG54_1 ? kFirstAdditionalSystem + additional - 1
                              : (workSystem - kG54) / 10 + 1;
}

double NcState::OffsetSum(int slot) const {
  const std::size_t s = Index(slot);
  return workOffsets_[Index(ActiveSystem())][s] + workOffsets_[kExternalSystem][s] + shift_[s] +
         local_[s];
}

// Every axis as WorkPosition gives it in one work system, found once: each block asks
// for them before and after it executes.
AxisValues NcState::WorkPositionsIn(int system) const {
  const AxisValues& active = workOffsets_[Index(system)];
  const AxisValues& external = workOffsets_[kExternalSystem];
  AxisValues positions{};
  for (std::size_t s = 0; s < static_cast<std::size_t>(axisCount_); ++s) {
    positions[s] = machine_[s] - (active[s] + external[s] + shift_[s] + local_[s]);
  }
  return positions;
}

double NcState::WorkPosition(int slot) const {
  return machine_[Slot(slot)] - OffsetSum(static_cast<int>(Slot(slot)));
}

double NcState::ToolLengthOffset(int slot) const {
  return AxisLetter(static_cast<int>(Slot(slot))) == 'Z' ? lengthOffset_ : 0;
}

// The tool's reference point less the programmed point: the length offset along Z and,
// while cutter compensation is on, the offset to the tool centre in the plane.
double NcState::ToolShift(int slot) const {
  const int s = static_cast<int>(Slot(slot));
  double shift = ToolLengthOffset(s);
  if (compensation_->Active()) {
    const CompensationPlane& plane = compensation_->Plane();
    const PlanePoint vector = compensation_->Vector();
    shift += s == plane.uSlot ? vector.u : s == plane.vSlot ? vector.v : 0;
  }
  return shift;
}

std::optional<double> NcState::ModalValue(int group) const {
  const GCode code = Modal(group);
  return code == kNoCode ? std::nullopt : std::optional<double>(code / 10.0);
}

double NcState::LastValue(char letter) const {
  const std::size_t index = kRecordedLetters.find(letter);
  return index == std::string_view::npos ? 0 : last_[index];
}

double NcState::WorkOffset(int system, int slot) const {
  const bool known = system >= 0 && system < kWorkSystems && slot >= 0 && slot < kMaxAxes;
  return known ? workOffsets_[Index(system)][Index(slot)] : 0;
}

void NcState::SetWorkOffset(int system, int slot, double value) {
  if (system >= 0 && system < kWorkSystems && slot >= 0 && slot < kMaxAxes) {
    workOffsets_[Index(system)][Index(slot)] = value;
  }
}

double NcState::ToolOffset(ToolOffsetKind kind, int number) const {
  const bool known = number >= 1 && number <= kToolOffsets;
  return known ? toolOffsets_[static_cast<std::size_t>(kind)][Index(number - 1)] : 0;
}

void NcState::SetToolOffset(ToolOffsetKind kind, int number, double value) {
  if (number >= 1 && number <= kToolOffsets) {
    toolOffsets_[static_cast<std::size_t>(kind)][Index(number - 1)] = value;
  }
}

// Cutter compensation takes in every block while it is on or being turned on, and alone
// gives out the tool's moves then. Only G00 to G03 move the tool while it is on.
std::optional<std::string> NcState::PlanCompensation(BlockWords& block) const {
  const GCode side = block.modal[kCutterCompensationGroup];
  if (side == kG40 && !compensation_->Active()) {
    return std::nullopt;
  }
  const bool path = block.oneShot != kG53 && !block.drills && block.motion >= MoveKind::kRapid &&
                    block.motion <= MoveKind::kCounterClockwise;
  if (block.motion != MoveKind::kNone && !path) {
    return Concat(block.drills ? "a canned cycle" : GText(block.oneShot / 10.0),
                  " cannot run while cutter radius compensation is on: cancel it with G40 first");
  }
  CompensationBlock& request = block.compensation;
  const std::array<int, 3> axes = PlaneAxes(block.modal[kPlaneGroup] / 10);
  request.plane = {block.modal[kPlaneGroup] / 10, FindAxis("XYZ"[axes[0]]),
                   FindAxis("XYZ"[axes[1]]), axes[0], axes[1]};
  if (request.plane.uSlot < 0 || request.plane.vSlot < 0) {
    return Concat("cutter radius compensation in G", request.plane.plane, " needs the ",
                  "XYZ"[axes[0]], " and ", "XYZ"[axes[1]], " axes");
  }
  if (auto alarm = CutterRadius(block)) {
    return alarm;
  }
  request.at = WorkPositionsIn(SystemOf(block.modal[kWorkSystemGroup], block.additional));
  request.on = side != kG40;
  // a mirror of one plane axis turns the path round, and the tool with it to the other side
  const bool left = (side == kG41) != block.transform.SwapsSides(request.plane.plane);
  request.offset = left ? block.cutterRadius : -block.cutterRadius;
  const Move move = path && !block.arc.still ? PathMove(block, request.at) : Move{};
  request.move = move.kind != MoveKind::kNone ? &move : nullptr;
  std::optional<std::string> alarm = compensation_->Check(request);
  request.move = nullptr;  // ApplyCompensation gives the move as the machine made it
  block.compensated = true;
  return alarm;
}

// The block's moves as programmed (its standing moves too) go to the compensation, which
// gives out the tool's.
void NcState::ApplyCompensation(BlockWords& block) {
  if (!block.compensated) {
    return;
  }
  programmedMoves_.insert(programmedMoves_.end(), moves_.begin(), moves_.end());
  moves_.clear();
  CompensationBlock& request = block.compensation;
  request.move = programmedMoves_.empty() ? nullptr : &programmedMoves_.front();
  compensation_->Take(request, moves_);
  if (programmedMoves_.size() > 1) {  // a tool change in a block that moves: after the move
    moves_.insert(moves_.end(), programmedMoves_.begin() + 1, programmedMoves_.end());
  }
}

// The D offset (geometry and wear) is read when D is given or G41 / G42 turns on, and is
// kept until then. D0 is a radius of 0; G41 or G42 with no D since power-on is an alarm.
std::optional<std::string> NcState::CutterRadius(BlockWords& block) const {
  const std::size_t d = kRecordedLetters.find('D');
  const bool dInBlock = (block.recordedGiven & (1U << d)) != 0;
  const bool turnedOn = block.modal[kCutterCompensationGroup] != kG40 &&
                        (block.groupsGiven & (1U << kCutterCompensationGroup)) != 0;
  block.cutterRadius = cutterRadius_;
  if (!dInBlock && !turnedOn) {
    return std::nullopt;
  }
  if (!dInBlock && !dGiven_) {
    return Concat(GText(block.modal[kCutterCompensationGroup] / 10.0),
                  " needs D, the number of the cutter radius offset");
  }
  const int number = static_cast<int>(dInBlock ? block.recorded[d] : LastValue('D'));
  block.cutterRadius =
      ToolOffset(ToolOffsetKind::kDGeometry, number) + ToolOffset(ToolOffsetKind::kDWear, number);
  return std::nullopt;
}

// The block's move as programmed from `start`, through the transforms, as MoveAxes makes it.
Move NcState::PathMove(const BlockWords& block, const AxisValues& start) const {
  Move move;
  move.kind = block.motion;
  move.plane = static_cast<std::uint8_t>(block.modal[kPlaneGroup] / 10);
  move.start = start;
  move.end = ToWork(block.transform, block.programmedEnd);
  move.centre = block.transform.Apply(block.arc.centre);
  move.fullCircle = block.arc.fullCircle;
  move.feed = FeedOf(block);
  if (block.transform.SwapsSides(move.plane) && block.motion == MoveKind::kClockwise) {
    move.kind = MoveKind::kCounterClockwise;
  } else if (block.transform.SwapsSides(move.plane) &&
             block.motion == MoveKind::kCounterClockwise) {
    move.kind = MoveKind::kClockwise;
  }
  return move;
}

// G43 / G44 take the H offset (geometry and wear) when given and at each new H; G49 and
// H0 take none. The value is read then: a change in the table waits for the next H.
void NcState::ApplyToolLength(const BlockWords& block) {
  const GCode code = modal_[kToolLengthGroup];
  const bool hGiven = (block.recordedGiven & (1U << kRecordedLetters.find('H'))) != 0;
  if (code == kG49) {
    lengthOffset_ = 0;
  } else if (hGiven || (block.groupsGiven & (1U << kToolLengthGroup)) != 0) {
    const int h = static_cast<int>(LastValue('H'));
    const double length =
        ToolOffset(ToolOffsetKind::kHGeometry, h) + ToolOffset(ToolOffsetKind::kHWear, h);
    lengthOffset_ = code == kG43 ? length : -length;
  }
}

// G28 in Z ends tool length compensation at the reference point, which is the
// spindle's, not the tool tip's; M02 and M30 reset the control.
void NcState::ApplyResets(const BlockWords& block, NcBlockResult& result) {
  const int z = FindAxis('Z');
  if (block.motion == MoveKind::kReference && z >= 0 && (block.axesGiven & (1U << z)) != 0) {
    CancelToolLength(result);
  }
  if (block.programEnd) {
    EndProgram(result);
  }
}

void NcState::CancelToolLength(NcBlockResult& result) {
  lengthOffset_ = 0;
  if (modal_[kToolLengthGroup] != kG49) {
    modal_[kToolLengthGroup] = kG49;
    result.groups |= 1U << kToolLengthGroup;
  }
}

// M02 and M30 reset the control: the held move goes out beside its end point, and both
// compensations are cancelled where the tool stands.
void NcState::EndProgram(NcBlockResult& result) {
  compensation_->Finish(moves_);
  CancelToolLength(result);
  if (modal_[kCutterCompensationGroup] != kG40) {
    modal_[kCutterCompensationGroup] = kG40;
    result.groups |= 1U << kCutterCompensationGroup;
  }
}

}  // namespace quelvar::program
