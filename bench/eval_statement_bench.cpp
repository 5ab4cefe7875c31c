// Time of one EvalStatement call for the statement shapes a user types most.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/eval_expression.h"
#include "engine/var_values.h"

namespace {

using quelvar::EvalExpression;
using quelvar::VarValues;

// ABS[1] is four tokens and each "+1" two more: 100 tokens, the most a statement holds.
std::string HundredTokenStatement() {
  std::string statement = "ABS[1]";
  for (int tokens = 4; tokens < 100; tokens += 2) {
    statement += "+1";
  }
  return statement;
}

void EvalRepeatedly(benchmark::State& state, const std::string& statement) {
  VarValues varValues;
  varValues.Set(1, 2.5);
  EvalExpression engine(varValues);
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.EvalStatement(statement));
  }
}

void BM_ShortStatement(benchmark::State& state) {
  EvalRepeatedly(state, "2+3*[4-1]");
}
void BM_Assignment(benchmark::State& state) {
  EvalRepeatedly(state, "#100=#1*2+5");
}
void BM_TwoArgumentAtan(benchmark::State& state) {
  EvalRepeatedly(state, "ATAN[3]/[-4]");
}
void BM_HundredTokens(benchmark::State& state) {
  EvalRepeatedly(state, HundredTokenStatement());
}

BENCHMARK(BM_ShortStatement);
BENCHMARK(BM_Assignment);
BENCHMARK(BM_TwoArgumentAtan);
BENCHMARK(BM_HundredTokens);

}  // namespace
