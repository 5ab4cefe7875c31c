# The sanitizers' settings for every checked run (tests, fuzzers, the long run); sourced,
# not run. Any report fails the run that raised it: ASan, UBSan and TSan stop at the
# first, and the leak check runs at exit. No strict_string_checks: libxkbcommon's strndup
# of a keymap name without its NUL would stop every window test under X.
sanitizerTools="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks inside system libraries, not in Quelvar's code.
export LSAN_OPTIONS="suppressions=$sanitizerTools/lsan.supp"
# ThreadSanitizer (tools/test.sh --tsan) stops at the first race it sees; what Qt does
# inside itself is left out (tsan.supp).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$sanitizerTools/tsan.supp"
unset sanitizerTools
