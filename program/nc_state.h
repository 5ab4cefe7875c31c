// The state of the simulated machine: modal G codes, the last codes given, where each axis
// stands, the work and tool offsets. Each executed NC block updates it and says what changed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program/arc.h"
#include "program/coordinate_transform.h"
#include "program/nc_word_format.h"
#include "program/probe_part.h"

namespace quelvar::program {

// A G code as ten times its number: G01 is 10, G54.1 is 541.
using GCode = std::int16_t;

// The G codes the machine acts on by name (the table of every code is nc_state.cpp's).
// clang-format off
enum GCodeName : GCode {
  kG00 = 0,     kG01 = 10,    kG02 = 20,    kG03 = 30,    kG04 = 40,    kG09 = 90,
  kG10 = 100,   kG15 = 150,   kG16 = 160,   kG17 = 170,   kG18 = 180,   kG19 = 190,
  kG20 = 200,   kG21 = 210,   kG28 = 280,   kG30 = 300,   kG31 = 310,   kG40 = 400,
  kG41 = 410,   kG42 = 420,   kG43 = 430,   kG44 = 440,   kG49 = 490,   kG50 = 500,
  kG50_1 = 501, kG51 = 510,   kG51_1 = 511, kG52 = 520,   kG53 = 530,   kG54 = 540,
  kG54_1 = 541, kG65 = 650,   kG66 = 660,   kG67 = 670,   kG68 = 680,   kG69 = 690,
  kG73 = 730,   kG74 = 740,   kG76 = 760,   kG80 = 800,   kG81 = 810,   kG82 = 820,
  kG83 = 830,   kG84 = 840,   kG85 = 850,   kG86 = 860,   kG87 = 870,   kG88 = 880,
  kG89 = 890,   kG90 = 900,   kG91 = 910,   kG92 = 920,   kG95 = 950,   kG96 = 960,
  kG98 = 980,   kG99 = 990,
};
// clang-format on

// The modal groups by number, as #4001 ... #4030 read them.
enum ModalGroup : std::uint8_t {
  kOneShotCodes = 0,  // the codes that act in their block only
  kMotionGroup = 1,
  kPlaneGroup = 2,
  kDistanceGroup = 3,  // G90 / G91
  kFeedModeGroup = 5,
  kUnitsGroup = 6,
  kCutterCompensationGroup = 7,
  kToolLengthGroup = 8,
  kCannedCycleGroup = 9,
  kCycleReturnGroup = 10,  // G98 / G99
  kScalingGroup = 11,
  kModalCallGroup = 12,
  kSpindleSpeedGroup = 13,
  kWorkSystemGroup = 14,
  kCuttingModeGroup = 15,
  kRotationGroup = 16,
  kPolarGroup = 17,
  kMirrorGroup = 22,
};

inline constexpr int kMaxAxes = 9;        // X Y Z A B C U V W, axis numbers 1 to 9
inline constexpr int kModalGroups = 31;   // groups 1 to 30 by number (0 unused)
inline constexpr int kToolOffsets = 999;  // offset numbers 1 to 999
// Work coordinate systems by index: the external offset, G54 to G59, G54.1 P1 to P48.
inline constexpr int kExternalSystem = 0;
inline constexpr int kFirstAdditionalSystem = 7;
inline constexpr int kAdditionalSystems = 48;
inline constexpr int kWorkSystems = kFirstAdditionalSystem + kAdditionalSystems;

enum class ToolOffsetKind : std::uint8_t { kHWear, kHGeometry, kDWear, kDGeometry };

using AxisValues = std::array<double, kMaxAxes>;  // by axis slot, 0 for axis number 1

enum class MoveKind : std::uint8_t {
  kNone,
  kRapid,
  kLinear,
  kClockwise,
  kCounterClockwise,
  kReference,   // G28 / G30: through the intermediate point to machine zero
  kSkip,        // G31
  kDwell,       // G04, or a canned cycle's pause: the tool stands at `end` for `dwell` seconds
  kToolChange,  // M06: the tool stands at `end`; a tool change's time is the user's to give
};

// What the time of a move depends on, as in force when the move was made. Lengths and
// feeds are in the move's unit: inches in G20, millimetres in G21.
struct MoveFeed {
  double rate = 0;                    // F: per minute in G94, per revolution in G95
  bool perRevolution = false;         // G95
  double spindle = 0;                 // S: revolutions a minute; in G96 the surface speed
  bool constantSurfaceSpeed = false;  // G96: S in metres (G20: feet) a minute, X a diameter
  double spindleLimit = 0;            // the G50 S or G92 S clamp on G96; 0 for none
  bool inch = false;                  // G20
};

// One move of the tool, in the workpiece system, as a toolpath draws it.
struct Move {
  MoveKind kind = MoveKind::kNone;
  AxisValues start{};
  AxisValues end{};
  AxisValues via{};         // G28 / G30: the intermediate point
  XyzValues centre{};       // arcs: the centre in X Y Z (0 on an axis the machine lacks)
  bool fullCircle = false;  // arcs: back to the start, all the way round
  std::uint8_t plane = 17;  // 17, 18 or 19
  double dwell = 0;         // kDwell: seconds
  MoveFeed feed;
};

// What one block changed, as bit sets, cheap to make for every block.
// Which way G76 and G87 shift the tool off the bore's wall, as the control's parameter
// sets it: along the plane's first axis (X in G17, Z in G18, Y in G19) or its second.
enum class BoreShift : std::uint8_t { kPlusFirst, kMinusFirst, kPlusSecond, kMinusSecond };

// How the drilling cycles move where controls differ by parameter. Lengths in mm; an
// inch program takes them converted.
struct CycleSettings {
  double peckRetract = 0.1;    // G73: how far the tool backs out between pecks
  double peckClearance = 0.1;  // G83: how far above the depth reached the rapid in ends
  BoreShift boreShift = BoreShift::kPlusFirst;
};

struct NcBlockResult {
  std::string alarm;          // "" unless the block cannot execute; the state is then unchanged
  std::uint32_t groups = 0;   // bit g: modal group g changed
  std::uint16_t letters = 0;  // bit i: the i-th of B D E F H M N O S T changed
  std::uint16_t axes = 0;     // bit s: the workpiece position of axis slot s changed
  bool offsets = false;       // a work offset, tool offset or G92 shift changed
  bool motion = false;        // axis words commanded a move (the same place counts): G66 calls
  bool programEnd = false;    // M02 or M30
  // A G31 that reached its end point without a skip signal.
  bool skipUnsignalled = false;
};

class CutterCompensation;
struct CompensationSettings;

class NcState {
 public:
  // The codes the last-given values are kept for (#4102 ... #4120), in this order.
  static constexpr std::string_view kRecordedLetters = "BDEFHMNOST";

  NcState();
  ~NcState();
  NcState(const NcState&) = delete;
  NcState& operator=(const NcState&) = delete;

  // Before the run: the machine's axes in axis-number order ("XYZB"), all nine unless set;
  // skip positions are cleared. An axis letter the machine lacks is then an alarm, but B
  // on a machine without a B axis is the second auxiliary code.
  [[nodiscard]] std::optional<std::string> SetAxes(std::string_view letters);
  // Replaces power-on codes ("G01 G91 G20") and puts the modal state at power-on.
  [[nodiscard]] std::optional<std::string> SetPowerOnCodes(std::string_view codes);
  // Where the skip signal comes ("Z-12.345", workpiece system), after SetAxes: one word or
  // several by commas ("X26.01,X-25.99"). Each axis's touches come in the order given, one
  // to each G31 that reaches it; nothing changes when one word is refused.
  [[nodiscard]] std::optional<std::string> AddSkipPositions(std::string_view list);
  // A feature of the workpiece a G31 stops at, as ReadPartFeature reads it.
  [[nodiscard]] std::optional<std::string> AddPartFeature(std::string_view text);
  // The radius of the probe's ball, 0 or more: the G31 stops with its centre that far off
  // the part.
  [[nodiscard]] std::optional<std::string> SetProbeRadius(double radius);
  // The least input increment in G21 (G20 takes a tenth of it): how far an arc's end point
  // may lie off its circle. One of 0.1 ... 0.000001, as NcWordFormat takes it.
  void SetLeastIncrement(double metric) { metricIncrement_ = metric; }
  void SetCycleSettings(const CycleSettings& settings) { cycleSettings_ = settings; }
  void SetTransformSettings(const TransformSettings& settings) { transformSettings_ = settings; }
  // How cutter compensation starts, leaves and goes round outside corners, where shops
  // set their controls differently.
  void SetCompensationSettings(const CompensationSettings& settings);

  // Executes one NC block's words, each value as written (a computed one as
  // NcWordFormat::Rounded gives it). In a G65 or G66 block the words other than G are
  // arguments and are left to the caller; M98 and M99 are the caller's too. Every check,
  // an arc's geometry included, comes before anything changes: on an alarm nothing does.
  NcBlockResult Execute(std::span<const NcWord> words);
  // The moves the last Execute made, in order: one for a block that moved, each rapid and
  // feed of a canned cycle's holes (and its dwells), a kDwell for G04 and a kToolChange for
  // M06 (after the block's motion), none for a block that did nothing of these.
  std::span<const Move> Moves() const { return moves_; }
  // The same moves as the program gives them, before cutter compensation: filled only while
  // compensation is on, so a sink draws the programmed path beside the tool's.
  std::span<const Move> ProgrammedMoves() const { return programmedMoves_; }
  // The end of a run: a move that cutter compensation holds back, waiting for the next, is
  // let go beside its end point, into Moves(). After the block that ends the run Moves()
  // keeps that block's moves before it; otherwise it holds only the move let go.
  void FinishMoves(bool afterBlock = false);
  // G67 that ends a nested G66 leaves the earlier G66 in force, and group 12 with it.
  void ResumeModalCall();
  // Notes N of a block or O of a program entered (other letters come with the words).
  void Record(char letter, double value);

  // Modal group g's code as a control reads it (1, 90, 54.1); nothing for a group this
  // machine does not simulate.
  std::optional<double> ModalValue(int group) const;
  // The code of group 1 to 30; -1 for a group not simulated. Out of range: -1.
  GCode Modal(int group) const {
    return group >= 1 && group < kModalGroups ? modal_[static_cast<std::size_t>(group)] : -1;
  }
  bool Inch() const { return Modal(kUnitsGroup) == kG20; }
  // Whether the block's words are in inches: its own G20 or G21, else the units in force.
  bool InchFor(std::span<const NcWord> words) const;
  double LastValue(char letter) const;                  // one of kRecordedLetters
  int AdditionalSystem() const { return additional_; }  // P of G54.1

  int AxisCount() const { return axisCount_; }
  // By axis slot, 0 to AxisCount() - 1.
  char AxisLetter(int slot) const { return axisLetters_[Slot(slot)]; }
  // The programmed end point, in the workpiece system.
  double WorkPosition(int slot) const;
  // Where the program has sent the axis, before mirror, scaling and rotation: in the local
  // system, a polar point as the point it names. The work position while none is in force.
  double ProgrammedPosition(int slot) const;
  // Whether G02/G03 and G41/G42 trade places in the plane in force: one of its axes mirrored,
  // by G51.1 or a negative scaling factor, but not both.
  bool MirrorSwapsSides() const { return transform_.SwapsSides(modal_[kPlaneGroup] / 10); }
  const CoordinateTransform& Transform() const { return transform_; }
  // Where the tool stands, its length and radius offsets included: in the workpiece system
  // and in the machine's.
  double ToolPosition(int slot) const { return WorkPosition(slot) + ToolShift(slot); }
  double MachinePosition(int slot) const { return machine_[Slot(slot)] + ToolShift(slot); }
  double SkipPosition(int slot) const { return skipped_[Slot(slot)]; }
  // The tool length offset in use on the axis (G43 plus, G44 minus; Z only).
  double ToolLengthOffset(int slot) const;

  // A system 0 to kWorkSystems - 1 and a slot; a tool offset 1 to 999. A number out of
  // range reads 0 and is not written.
  double WorkOffset(int system, int slot) const;
  void SetWorkOffset(int system, int slot, double value);
  double ToolOffset(ToolOffsetKind kind, int number) const;
  void SetToolOffset(ToolOffsetKind kind, int number, double value);

 private:
  struct BlockWords;

  // A slot out of range is taken as the last one, so no read goes beyond the arrays.
  static std::size_t Slot(int slot) {
    return static_cast<std::size_t>(slot >= 0 && slot < kMaxAxes ? slot : kMaxAxes - 1);
  }

  std::optional<std::string> ReadWords(std::span<const NcWord> words, BlockWords& block) const;
  static std::optional<std::string> ReadGCode(double value, BlockWords& block);
  std::optional<std::string> ReadWord(const NcWord& word, BlockWords& block) const;
  int FindAxis(char letter) const;  // the slot, or -1
  std::optional<std::string> CheckData(BlockWords& block) const;
  static MoveKind MotionOf(const BlockWords& block);
  std::optional<std::string> PlanMotion(BlockWords& block) const;
  std::optional<std::string> PlanCompensation(BlockWords& block) const;
  void ApplyCompensation(BlockWords& block);
  std::optional<std::string> CutterRadius(BlockWords& block) const;
  Move PathMove(const BlockWords& block, const AxisValues& start) const;
  void ApplyToolLength(const BlockWords& block);
  void CancelToolLength(NcBlockResult& result);
  void ApplyResets(const BlockWords& block, NcBlockResult& result);
  void EndProgram(NcBlockResult& result);
  double ToolShift(int slot) const;
  void ApplyModal(const BlockWords& block, NcBlockResult& result);
  void SetData(const BlockWords& block);
  void SetShift(const BlockWords& block);
  void SetLocal(const BlockWords& block);
  std::optional<std::string> PlanTransform(BlockWords& block) const;
  std::optional<std::string> PlanMirror(BlockWords& block) const;
  std::optional<std::string> PlanScaling(BlockWords& block, const XyzValues& here) const;
  void PlanRotation(BlockWords& block, const XyzValues& here) const;
  void MoveAxes(const BlockWords& block, NcBlockResult& result);
  void MovesToWorkpieceSystem();
  std::optional<std::string> PlanCycle(BlockWords& block) const;
  std::optional<std::string> CheckHoles(BlockWords& block) const;
  void Drill(const BlockWords& block);
  bool Skip(const AxisValues& start, AxisValues& target);
  std::optional<double> NextTouch(const AxisValues& start, const AxisValues& target) const;
  AxisValues ProgrammedTarget(const BlockWords& block, const AxisValues& from,
                              PolarPoint& polar) const;
  AxisValues ToWork(const CoordinateTransform& transform, const AxisValues& programmed) const;
  AxisValues ProgrammedPositionsIn(int system) const;
  void RememberProgrammed(const AxisValues& programmed, bool reached);
  void SetSpindle(const BlockWords& block);
  void AddStandingMoves(const BlockWords& block);
  static bool SetsSpindleClamp(const BlockWords& block);
  MoveFeed FeedOf(const BlockWords& block) const;
  void SetMachine(const AxisValues& target);
  XyzValues XyzOf(const AxisValues& values) const;
  double OffsetSum(int slot) const;
  AxisValues WorkPositions() const { return WorkPositionsIn(ActiveSystem()); }
  AxisValues WorkPositionsIn(int system) const;
  int ActiveSystem() const { return SystemOf(modal_[kWorkSystemGroup], additional_); }
  static int SystemOf(GCode workSystem, int additional);

  std::array<GCode, kModalGroups> powerOn_{};
  std::array<GCode, kModalGroups> modal_{};
  std::array<double, kRecordedLetters.size()> last_{};
  int additional_ = 1;
  std::array<char, kMaxAxes> axisLetters_{};
  int axisCount_ = 0;
  AxisValues machine_{};
  AxisValues shift_{};    // G92: what the workpiece system is moved by
  AxisValues local_{};    // G52: the local system's zero in the workpiece system
  AxisValues skipped_{};  // where the last G31 stopped
  std::array<std::vector<double>, kMaxAxes> skipTouches_{};  // by slot, in the order they come
  std::array<std::size_t, kMaxAxes> touchesTaken_{};
  std::vector<PartFeature> part_;
  double probeRadius_ = 0;
  std::array<AxisValues, kWorkSystems> workOffsets_{};
  std::array<std::array<double, kToolOffsets>, 4> toolOffsets_{};
  double initialLevel_ = 0;  // the drilling cycle's levels, Q and P, kept until G80
  double rLevel_ = 0;
  double bottom_ = 0;
  double q_ = 0;
  double dwell_ = 0;  // P of the cycle, in seconds
  CycleSettings cycleSettings_;
  CoordinateTransform transform_;
  TransformSettings transformSettings_;
  PolarPoint polar_;
  // The programmed point of the last move and the work position it left the tool at: while
  // the tool stays there, the programmed point is the one given, not one found back.
  AxisValues programmed_{};
  std::optional<AxisValues> programmedAt_;
  double spindle_ = 0;       // S given outside a clamp block
  double spindleLimit_ = 0;  // S of G50 or G92
  double lengthOffset_ = 0;  // G43 / G44: the H offset in use, with its sign
  double cutterRadius_ = 0;  // G41 / G42: the D offset in use
  bool dGiven_ = false;      // a D has been given since power-on
  std::unique_ptr<CutterCompensation> compensation_;
  double metricIncrement_ = 0.001;
  std::vector<Move> moves_;
  std::vector<Move> programmedMoves_;
};

}  // namespace quelvar::program
