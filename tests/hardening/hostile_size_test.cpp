// Hostile sizes: a pasted megabyte of expression gets its message at once, and a 100 MB
// variables file of junk loads in bounded memory without stopping the good lines in it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "engine/eval_expression.h"
#include "engine/messages.h"
#include "engine/var_values.h"
#include "tests/support/child.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "vars/var_file.h"

namespace quelvar {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An expression that repeats "[1+2]*" up to `size` bytes.
std::string LongExpression(std::size_t size) {
  std::string text;
  while (text.size() + 6 <= size) {
    text += "[1+2]*";
  }
  text.resize(size, '1');
  return text;
}

constexpr std::size_t kMegabyte = 1 << 20;
// Linux takes no single argument of more than 32 pages, its terminating NUL included.
constexpr std::size_t kLongestArgument = 32 * 4096 - 1;

const std::string kOverflow(MessageText(Message::kOverflow));

TEST(HostileSize, MegabyteExpressionInTheEngine) {
  VarValues varValues;
  EvalExpression engine(varValues);
  const auto start = Clock::now();
  EXPECT_EQ(engine.EvalStatement(LongExpression(kMegabyte)), kOverflow);
  std::printf("[ figures  ] 1 MB expression, EvalStatement: %.2f ms\n", MillisecondsSince(start));
  EXPECT_EQ(engine.EvalStatement("1+2"), "3") << "the engine keeps working";
}

TEST(HostileSize, MegabyteExpressionOnStandardInput) {
  const auto start = Clock::now();
  const auto result =
      test_support::RunProcess(QUELVAR_EVAL_PATH, {}, LongExpression(kMegabyte) + "\n1+2\n");
  std::printf("[ figures  ] 1 MB line on standard input, quelvar-eval: %.2f ms\n",
              MillisecondsSince(start));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, kOverflow + "\n3\n");
}

TEST(HostileSize, LongestArgumentOnTheCommandLine) {
  const auto start = Clock::now();
  const auto result =
      test_support::RunProcess(QUELVAR_EVAL_PATH, {LongExpression(kLongestArgument), "1+2"}, "");
  std::printf("[ figures  ] %zu-byte argument, quelvar-eval: %.2f ms\n", kLongestArgument,
              MillisecondsSince(start));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, kOverflow + "\n3\n");
}

// 100 MB of junk: short lines of the characters a variables file is made of, so that
// most of them are read and passed over, then one 10 MB line without a line end, then
// a good line that must still be read.
void WriteJunkFile(const fs::path& path, std::size_t size) {
  constexpr std::string_view kAlphabet = "##==0123456789.-+EDe x[]\r";
  constexpr std::size_t kLongLine = 10 * kMegabyte;
  std::mt19937_64 random(4);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() + 1);
  std::ofstream out(path, std::ios::binary);
  // The header makes it a variables file however much junk follows.
  out << kVarFileHeader << "\r\n";
  std::string chunk(kMegabyte, ' ');
  for (std::size_t written = 0; written + kLongLine < size; written += chunk.size()) {
    for (char& c : chunk) {
      const std::size_t i = pick(random);
      c = i < kAlphabet.size() ? kAlphabet[i] : '\n';
    }
    out << chunk;
  }
  out << std::string(kLongLine, '7') << "\n#7=1.5\r\n";
}

TEST(HostileSize, HundredMegabytesOfJunkInTheVariablesFile) {
  constexpr std::size_t kSize = 100 * kMegabyte;
  // Reading a line at a time needs far less than the file; a loader that took the file
  // whole, or a long line whole, would need more than this.
  constexpr long kMemoryBoundKb = 32 * 1024;
  const test_support::TempFolder folder;
  const fs::path file = folder.Path() / kVarFileName;
  WriteJunkFile(file, kSize);

  const auto result = test_support::RunInChild([&] {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    VarValues varValues;
    const auto start = Clock::now();
    const LoadResult loaded = LoadVarFile(varValues, file);
    const double ms = MillisecondsSince(start);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    return std::string(loaded.ok ? "ok" : loaded.error) + " " + std::string(varValues.Text(7)) +
           " " + std::to_string(ms) + " " + std::to_string(after.ru_maxrss - before.ru_maxrss);
  });
  ASSERT_TRUE(result.exitedNormally);
  std::istringstream report(result.text);
  std::string status, seventh;
  double ms = 0;
  long growthKb = 0;
  report >> status >> seventh >> ms >> growthKb;
  EXPECT_EQ(status, "ok");
  EXPECT_EQ(seventh, "1.5") << "the good line after the junk is read";
  EXPECT_LT(growthKb, kMemoryBoundKb);
  std::printf(
      "[ figures  ] %zu MB junk file (%ju bytes): loaded in %.0f ms, peak memory +%ld KB "
      "while loading, %ld KB peak in the loading process\n",
      kSize / kMegabyte, static_cast<std::uintmax_t>(fs::file_size(file)), ms, growthKb,
      result.usage.ru_maxrss);
}

}  // namespace
}  // namespace quelvar
