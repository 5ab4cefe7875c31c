// The one-sweep reduction against the cycles: on random statements, well-formed and not,
// with and without the two-argument ATAN, both give the same outcome to the last bit.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "engine/evaluator.h"
#include "engine/var_values.h"

namespace quelvar {
namespace {

constexpr std::array<std::string_view, 14> kNumbers = {
    "0", "1", "2", "3", "0.5", "10", "45", "1000", "0.001", "#1", "#2", "#3", "#0", "#1000",
};
constexpr std::array<std::string_view, 16> kOperators = {
    "+", "-", "*", "/", "^", "MOD", "AND", "OR", "XOR", "EQ", "NE", "LT", "LE", "GT", "GE", "/",
};
constexpr std::array<std::string_view, 14> kFunctions = {
    "SIN[", "COS[", "TAN[", "SQRT[", "LN[",   "ABS[", "ROUND[",
    "FIX[", "FUP[", "EXP[", "ACOS[", "ASIN[", "BIN[", "BCD[",
};
// What a faulty line may hold where an operand or operator belongs.
constexpr std::array<std::string_view, 8> kStray = {"[", "]", "ATAN[1]", "#", "/[2]", "+", "", "*"};

class StatementMaker {
 public:
  explicit StatementMaker(std::uint32_t seed) : random_(seed) {}

  std::string Statement() {
    std::string line;
    Expression(line, 0);
    return line;
  }

 private:
  int Below(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(random_); }
  template <std::size_t N>
  std::string_view Any(const std::array<std::string_view, N>& table) {
    return table[static_cast<std::size_t>(Below(static_cast<int>(N)))];
  }

  // One in 40 places holds a stray piece, so that some statements are malformed.
  bool Stray(std::string& line) {
    if (Below(40) != 0) {
      return false;
    }
    line += Any(kStray);
    return true;
  }

  void Expression(std::string& line, int depth) {
    if (Below(8) == 0) {
      line += '-';  // a leading sign
    }
    const int operands = 1 + Below(depth > 2 ? 2 : 4);
    for (int k = 0; k < operands; ++k) {
      if (k > 0 && !Stray(line)) {
        line += Any(kOperators);
        if (Below(10) == 0) {
          line += '-';  // a signed number after an operator
        }
      }
      Operand(line, depth);
    }
  }

  void Operand(std::string& line, int depth) {
    if (Stray(line)) {
      return;
    }
    const int choice = depth > 3 ? 0 : Below(10);
    if (choice <= 3) {
      line += Any(kNumbers);
      return;
    }
    const auto group = [&](std::string_view open) {
      line += open;
      Expression(line, depth + 1);
      line += ']';
    };
    switch (choice) {
      case 4:
        group("[");
        break;
      case 5:
        group("#[");
        break;
      case 6:
      case 7:
        group("ATAN[");
        if (Below(10) != 0) {
          group("/[");
        }
        break;
      default:
        group(Any(kFunctions));
        break;
    }
  }

  std::mt19937 random_;
};

struct Outcomes {
  LineOutcome sweep;
  LineOutcome cycles;
};

class SweepAgreement : public ::testing::Test {
 protected:
  SweepAgreement() {
    for (VarValues* vars : {&sweepVars_, &cycleVars_}) {
      vars->Set(1, 2);
      vars->Set(2, -0.5);
      vars->Set(10, 30);
    }
    cycles_.cyclesOnly = true;
  }

  Outcomes Both(std::string_view line, bool fanucAtan) {
    return {sweep_.EvalLine(line, {fanucAtan}), cycles_.EvalLine(line, {fanucAtan})};
  }

  static void ExpectSame(const Outcomes& outcomes, std::string_view line) {
    const LineOutcome& sweep = outcomes.sweep;
    const LineOutcome& cycles = outcomes.cycles;
    EXPECT_EQ(sweep.message, cycles.message) << line;
    EXPECT_EQ(sweep.position, cycles.position) << line;
    EXPECT_EQ(sweep.nothing, cycles.nothing) << line;
    EXPECT_EQ(sweep.value.empty, cycles.value.empty) << line;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(sweep.value.number),
              std::bit_cast<std::uint64_t>(cycles.value.number))
        << line << ": " << sweep.value.number << " and " << cycles.value.number;
  }

  VarValues sweepVars_;
  VarValues cycleVars_;
  Evaluator sweep_{sweepVars_};
  Evaluator cycles_{cycleVars_};
};

TEST_F(SweepAgreement, OnRandomStatements) {
  StatementMaker maker(20261217);
  int computed = 0;  // statements that gave a value: the sweep took them
  for (int i = 0; i < 60000; ++i) {
    const std::string line = maker.Statement();
    for (const bool fanucAtan : {true, false}) {
      const Outcomes outcomes = Both(line, fanucAtan);
      ExpectSame(outcomes, line);
      computed += outcomes.sweep.message == Message::kNone ? 1 : 0;
      if (HasFailure()) {
        return;
      }
    }
  }
  EXPECT_GT(computed, 20000);  // a good share of the statements give a value
}

// Each two-argument ATAN takes two more slots in the cycles: up to the store's end.
TEST_F(SweepAgreement, OnTwoArgumentAtansFillingTheStore) {
  for (int atans = 1; atans <= 11; ++atans) {
    for (int ones = 0; ones <= 12; ++ones) {
      std::string line = "ATAN[1]/[-1]";
      for (int k = 1; k < atans; ++k) {
        line += "+ATAN[-1]/[0]";
      }
      for (int k = 0; k < ones; ++k) {
        line += "/1";
      }
      for (const bool fanucAtan : {true, false}) {
        ExpectSame(Both(line, fanucAtan), line);
      }
    }
  }
}

}  // namespace
}  // namespace quelvar
