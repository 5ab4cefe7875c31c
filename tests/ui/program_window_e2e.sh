#!/bin/sh
# Opens a bolt-hole program from the command line (`quelvar bolt.nc`) in a private X server
# and debugs it with real key presses: F9 on lines reached with the arrow keys, F5 to a
# breakpoint, F11 into the G65 call, F10 over blocks, Shift+F11 out of the macro, F5 to
# the end. After each stop the NC blocks view is copied to the clipboard (a click in it,
# Ctrl+A, Ctrl+C) and must hold exactly the runner's first blocks up to that point; the
# commons the run set, copied by Run > Copy Run Variables to Calculator, must reach the
# calculator's variables file.
# Usage: program_window_e2e.sh QUELVAR_PROGRAM QUELVAR_RUN_PROGRAM BUILD_FOLDER
# Exit 77 (skipped) when Xvfb, xdotool or xclip is not installed.
set -eu

program=$1
runner=$2
build=$3
. "$(dirname "$0")/../support/private_x.sh"
skip_without Xvfb xdotool xclip import

# A picture of the window as it was when a check failed.
fail() {
  [ -n "$window" ] && import -window "$window" "$build/quelvar-program-e2e-failed.png" || true
  echo "FAIL: $*"
  exit 1
}

private_session "$program"
variables="$XDG_DATA_HOME/Quelvar/variables.txt"

# The line numbers below are the ones the keys go to: 5 is the G65 call, 17 the drilling
# block inside the macro.
cat >"$work/bolt.nc" <<'EOF'
%
O1000 (BOLT HOLES, THEN A SLOT)
#100 = 0
G90 G00 X0. Y0.
G65 P9010 X100. Y50. R30. A15. H4
#101 = 0
WHILE [#101 LT 3] DO1
  #101 = #101 + 1
  G01 X[#101 * 10] Y0. F200.
END1
G00 Z100.
M30
O9010 (BOLT HOLES: X Y CENTRE, R RADIUS, A START ANGLE, H COUNT)
#30 = 0
WHILE [#30 LT #11] DO1
  #31 = #1 + 360 * #30 / #11
  G81 X[#24 + #18 * COS[#31]] Y[#25 + #18 * SIN[#31]] Z-5. R2. F100.
  #100 = #100 + 1
  #30 = #30 + 1
END1
G80
M99
%
EOF
"$runner" "$work/bolt.nc" >"$work/expected.txt" || fail "quelvar-run failed on the program"
[ "$(wc -l <"$work/expected.txt")" -eq 11 ] || fail "the runner wrote: $(cat "$work/expected.txt")"

start_private_x
start_program '^bolt\.nc - Program$' bolt.nc
# A known size on top of the calculator, so the clicks below land in its views.
xdotool windowsize --sync "$window" 1000 700
xdotool windowmove --sync "$window" 0 0
xdotool windowraise "$window"
focus "$window"
sleep 0.3

# A click in the program text (not in the gutter), then the cursor to LINE with keys and
# F9 there.
toggle_breakpoint() {
  xdotool mousemove --window "$window" 300 300 click 1
  xdotool key --clearmodifiers ctrl+Home
  [ "$1" -gt 1 ] && xdotool key --repeat $(($1 - 1)) --delay 10 Down
  xdotool key F9
}

# Presses KEY and gives the window time to run and show where it stopped.
press() {
  xdotool key --clearmodifiers "$1"
  sleep 0.5
}

# The NC blocks view, copied through the clipboard, must hold the runner's first COUNT
# blocks (WHEN says which stop this is); a slow build gets a few more looks. A click on a
# block shows its line in the program text and leaves the focus in the view.
expect_blocks() {
  want=$(head -n "$1" "$work/expected.txt")
  for _ in 1 2 3 4 5; do
    xdotool mousemove --window "$window" 750 150 click 1
    sleep 0.3
    xdotool key --clearmodifiers ctrl+a ctrl+c
    sleep 0.3
    got=$(xclip -o -selection clipboard 2>/dev/null || true)
    [ "$got" = "$want" ] && return 0
    sleep 1
  done
  fail "$2: the NC blocks view holds
$got
but should hold the runner's first $1 blocks:
$want"
}

toggle_breakpoint 5
press F5
expect_blocks 1 "stopped before the G65 call"
# Into the macro, then over #30=0, the WHILE, #31=... and the first G81: one hole more.
# Had F11 stepped over the call, the four holes and G80 would show.
press F11
for _ in 1 2 3 4; do press F10; done
expect_blocks 2 "four steps into the macro"
# A breakpoint set during the run counts at once: the next pass stops before its block.
toggle_breakpoint 17
press F5
expect_blocks 2 "stopped at the breakpoint in the macro"
toggle_breakpoint 17
press shift+F11
expect_blocks 6 "out of the macro after its breakpoint was cleared"
press F5
expect_blocks 11 "the run's end, its M30 block written"
# The commons reach the calculator only by Run > Copy Run Variables to Calculator.
xdotool key --clearmodifiers alt+r v
sleep 0.5
xdotool key --clearmodifiers Return
sleep 0.5
import -window "$window" "$build/quelvar-program-e2e.png"

# The program window closes with Ctrl+W, the calculator with its Exit key (Alt+X).
xdotool key --clearmodifiers ctrl+w
calculator=$(timeout 10 xdotool search --sync --name '^Quelvar v4\.0$' | head -n 1)
[ -n "$calculator" ] || fail "no calculator window"
exit_calculator "$calculator"
# The run's commons (#30 and #31 are the macro's locals) are the calculator's now.
printf '[Variable Values]\r\n#100=4\r\n#101=3\r\n' | cmp -s - "$variables" ||
  fail "variables.txt holds: $(cat -A "$variables" 2>&1)"
echo "PASS: stops, steps and the run's end as the runner writes them; screenshot in $build/quelvar-program-e2e.png"
