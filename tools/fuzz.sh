#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ with clang++ and runs each for a bounded
# time on a copy of its seed corpus. Any crash, leak, hang or failed check fails the run.
#   tools/fuzz.sh [seconds]   seconds per target, 60 unless given
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
source "$root/tools/packages.sh"
ensure_packages cmake ninja-build clang libclang-rt-14-dev

build="$root/build-fuzz"
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug "-DQUELVAR_WERROR=${QUELVAR_WERROR:-OFF}"
cmake --build "$build" -j "$(nproc)"

source "$root/tools/sanitizer_env.sh"
status=0
# target:max_len:len_control. A line of the expression box holds up to 32,767 characters;
# a variables file and a program file may be any size. The variables file's inputs reach
# past its 1 MiB line limit from the start (len_control 0), instead of growing slowly from
# a few hundred bytes.
for target in eval_statement:33000:100 var_file:1100000:0 program:8192:100; do
  IFS=: read -r target maxLen lenControl <<<"$target"
  # The seeds stay as they are in the repository; what the run learns goes to build-fuzz.
  corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/findings/$target"
  echo "== $target: ${seconds}s"
  # A target's words, where it has a dictionary of them (fuzz/TARGET.dict).
  dict=()
  if [[ -f "$root/fuzz/$target.dict" ]]; then
    dict=("-dict=$root/fuzz/$target.dict")
  fi
  if ! "$build/${target}_fuzzer" "$corpus" "$root/fuzz/corpus/$target" "${dict[@]}" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$maxLen" -len_control="$lenControl" \
      -artifact_prefix="$build/findings/$target/" -print_final_stats=1; then
    echo "FINDING in $target: see $build/findings/$target/" >&2
    status=1
  fi
done
exit "$status"
