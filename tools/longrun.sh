#!/usr/bin/env bash
# Long run of quelvar-eval: random input lines (seeded, at most 120 bytes each) under the
# sanitizers with no report, and peak memory that does not grow with the number of lines.
#   tools/longrun.sh [lines [seed]]   1,000,000 lines and seed 4 unless given
# Builds build-longrun-san/ (sanitizers) and build-longrun/ (normal); prints the figures.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lines="${1:-1000000}"
seed="${2:-4}"
short=$((lines / 10))
# Peak memory may differ by a few pages from run to run; more than this is growth.
allowedGrowthKb=512
source "$root/tools/packages.sh"
ensure_packages cmake ninja-build g++ python3 time

build() {
  cmake -S "$root" -B "$1" -G Ninja -DQUELVAR_BUILD_UI=OFF -DQUELVAR_BUILD_BENCH=OFF "${@:2}" >/dev/null
  cmake --build "$1" -j "$(nproc)" --target quelvar-eval >/dev/null
}
build "$root/build-longrun-san" -DQUELVAR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
build "$root/build-longrun"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Lines built from the pieces of the macro language, with now and then a stray byte
# or a line of random bytes, so that every path of the engine is taken again and again.
generate() {
  python3 - "$1" "$seed" <<'PY'
import random, sys
count, seed = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(seed)
pieces = ["#1", "#2", "#100", "#999", "#0", "#1000", "#40000", "##1", "#[#2]", "#[1+1]",
          "1", "0", "2.5", "-3", "1E+300", "1D-7", ".5", "123456789012345678", "0.1",
          "+", "-", "*", "/", "^", " MOD ", " AND ", " OR ", " XOR ", " EQ ", " NE ", " LT ",
          " LE ", " GT ", " GE ", "[", "]", "[", "]", "SIN[", "COS[", "TAN[", "ATAN[", "ATN[",
          "ACOS[", "ASIN[", "SQRT[", "SQR[", "ABS[", "BIN[", "BCD[", "ROUND[", "RND[", "FIX[",
          "FUP[", "LN[", "EXP[", "]/[", "=", " ", "\t", "sin[", "x", "\u00e9", ")"]
out = sys.stdout.buffer
for _ in range(count):
    if rng.random() < 0.02:
        line = bytes(rng.choice([b for b in range(1, 256) if b != 10])
                     for _ in range(rng.randrange(1, 120)))
    else:
        text = ""
        if rng.random() < 0.3:
            text = "#%d=" % rng.randrange(0, 1001)
        for _ in range(rng.randrange(1, 25)):
            text += rng.choice(pieces)
        line = text.encode()[:120]
    out.write(line + b"\n")
PY
}

# Runs quelvar-eval on the input with a variables file; prints the peak memory in KB.
run() {
  local program="$1" input="$2" out="$3"
  rm -f "$work/variables.txt"
  /usr/bin/time -f "%M" -o "$work/peak" "$program" --vars "$work/variables.txt" \
    <"$input" >"$out" 2>"$work/stderr"
  if [ -s "$work/stderr" ]; then
    echo "quelvar-eval reported on standard error:" >&2
    head -40 "$work/stderr" >&2
    exit 1
  fi
  local got want
  got=$(wc -l <"$out")
  want=$(wc -l <"$input")
  [ "$got" -eq "$want" ] || { echo "$got result lines for $want input lines" >&2; exit 1; }
  cat "$work/peak"
}

# Milliseconds since the epoch, from bash's own clock.
milliseconds() {
  local now=${EPOCHREALTIME/[.,]/}
  echo $((now / 1000))
}

generate "$lines" >"$work/long.txt"
head -n "$short" "$work/long.txt" >"$work/short.txt"
echo "input: $lines lines, seed $seed, $(wc -c <"$work/long.txt") bytes"

source "$root/tools/sanitizer_env.sh"
start=$(milliseconds)
sanPeak=$(run "$root/build-longrun-san/cli/quelvar-eval" "$work/long.txt" "$work/san.out")
echo "sanitizers: $lines lines, no report, $(($(milliseconds) - start)) ms, peak $sanPeak KB"

shortPeak=$(run "$root/build-longrun/cli/quelvar-eval" "$work/short.txt" "$work/short.out")
start=$(milliseconds)
longPeak=$(run "$root/build-longrun/cli/quelvar-eval" "$work/long.txt" "$work/long.out")
echo "normal build: $lines lines in $(($(milliseconds) - start)) ms"
echo "peak memory: $short lines $shortPeak KB, $lines lines $longPeak KB"
cmp -s "$work/san.out" "$work/long.out" || { echo "the two builds gave different results" >&2; exit 1; }
if [ $((longPeak - shortPeak)) -gt "$allowedGrowthKb" ]; then
  echo "memory grows with the number of lines" >&2
  exit 1
fi
echo "long run passed"
