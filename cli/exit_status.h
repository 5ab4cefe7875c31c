// The exit statuses of the command-line programs, as their --help texts list them.
#pragma once

namespace quelvar::cli {

inline constexpr int kExitOk = 0;
// A file, the input or the output failed, memory ran out, or the variables could not be saved.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// quelvar-eval --strict: every line was evaluated, and one gave a message or a failure.
inline constexpr int kExitStrict = 3;
// quelvar-run: the program stopped on an alarm.
inline constexpr int kExitAlarm = 3;

}  // namespace quelvar::cli
