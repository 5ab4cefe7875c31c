# The sanitizers' settings for every checked run (tests, fuzzers, the long run); sourced,
# not run. Any report fails the run that raised it: ASan and UBSan abort at the first,
# the leak check runs at exit, and string functions must find their terminating NUL.
sanitizerTools="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks inside system libraries, not in Quelvar's code.
export LSAN_OPTIONS="suppressions=$sanitizerTools/lsan.supp"
unset sanitizerTools
