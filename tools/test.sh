#!/usr/bin/env bash
# Builds Quelvar and runs every test.
#   tools/test.sh             build/ with the normal build
#   tools/test.sh --sanitize  build-sanitize/ with AddressSanitizer and UndefinedBehaviorSanitizer
#   tools/test.sh --tsan      build-tsan/ with ThreadSanitizer: only the tests whose code runs
#                             on more than one thread (the run session, the program window,
#                             the toolpath view's export)
# QUELVAR_WERROR=ON in the environment (CI sets it) turns compiler warnings into errors.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

build="$root/build"
# Every part is named, so a build folder configured otherwise earlier still tests it all.
options=(-DQUELVAR_BUILD_UI=ON -DQUELVAR_BUILD_BENCH=ON -DQUELVAR_SANITIZE=OFF
  "-DQUELVAR_WERROR=${QUELVAR_WERROR:-OFF}")
if [ "${1:-}" = "--sanitize" ]; then
  build="$root/build-sanitize"
  options=(-DQUELVAR_BUILD_UI=ON -DQUELVAR_SANITIZE=ON -DQUELVAR_BUILD_BENCH=OFF
    -DCMAKE_BUILD_TYPE=Debug "-DQUELVAR_WERROR=${QUELVAR_WERROR:-OFF}")
  source "$root/tools/sanitizer_env.sh"
fi
if [ "${1:-}" = "--tsan" ]; then
  build="$root/build-tsan"
  options=(-DQUELVAR_BUILD_UI=ON -DQUELVAR_SANITIZE=OFF -DQUELVAR_BUILD_BENCH=OFF
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=thread
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread "-DQUELVAR_WERROR=${QUELVAR_WERROR:-OFF}")
  source "$root/tools/sanitizer_env.sh"
  cmake -S "$root" -B "$build" -G Ninja "${options[@]}"
  cmake --build "$build" -j "$(nproc)" --target program_session_tests program_window_test \
    toolpath_view_test
  # Without address-space randomisation: the kernel's wide one leaves ThreadSanitizer no
  # room for its shadow memory.
  setarch "$(uname -m)" -R ctest --test-dir "$build" --output-on-failure -j "$(nproc)" \
    -R '^(RunSession|RunRequest|ui_program_window|ui_toolpath_view)($|[/.])'
  exit
fi
cmake -S "$root" -B "$build" -G Ninja "${options[@]}"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
