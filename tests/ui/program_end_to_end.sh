#!/bin/sh
# Opens a program in the program window from the command line in a private X server and
# drives it with real key presses: a breakpoint set with F9 stops a run in a loop each
# time round, Reset drops that run, and a run to the end has its common variables copied
# to the calculator by Run > Copy Run Variables to Calculator, which saves them when it
# closes. A run that did not stop at the breakpoint would end at once, and the copy would
# count it again.
# Usage: program_end_to_end.sh QUELVAR_PROGRAM BUILD_FOLDER
# Exit 77 (skipped) only when Xvfb is not installed.
set -eu

program=$1
build=$2
. "$(dirname "$0")/../support/private_x.sh"
skip_without Xvfb
fail_without xdotool import

private_session "$program"
file="$XDG_DATA_HOME/Quelvar/variables.txt"
cat >"$work/count.nc" <<'PROGRAM'
#100=#100+1
#101=0
WHILE[#101LT5]DO1
#101=#101+1
END1
#102=#101
M30
PROGRAM

start_private_x
start_program '^count\.nc - Program$' count.nc
calculator=$(xdotool search --name '^Quelvar v' | head -n 1)
[ -n "$calculator" ] || fail "no calculator window"
xdotool mousemove --window "$window" 200 200 click 1

# Each command runs beside the window: a key pressed while one runs is passed over.
press() {
  xdotool key --clearmodifiers "$@"
  sleep 0.5
}
press ctrl+Home Down Down Down F9  # a breakpoint on #101=#101+1
press F5                           # stops there, first time round
press F5                           # and there again
press ctrl+shift+F5                # Reset: that run is dropped
press F9                           # the breakpoint off (the cursor stays on its line)
press F5                           # to the end
press alt+r v                      # Run > Copy Run Variables to Calculator...
press Return                       # Copy
import -window "$window" "$build/quelvar-program-end-to-end.png"
press ctrl+w
exit_calculator "$calculator"
printf '[Variable Values]\r\n#100=1\r\n#101=5\r\n#102=5\r\n' | cmp -s - "$file" ||
  fail "variables.txt holds: $(cat -A "$file" 2>&1)"
echo "PASS: one run's #100 to #102 copied to the calculator; screenshot in $build/quelvar-program-end-to-end.png"
