#!/bin/sh
# Starts the calculator in a private X server, types assignments with real key events
# and clicks the "=" key with the real mouse, closes the window, and checks that the
# variables are in variables.txt and back after a restart. The statements prove that
# the keyboard focus stays in the expression box after a click on "=", that Alt with a
# letter types nothing, that Escape empties the box, and that Up brings back the
# previous statement to edit.
# Usage: end_to_end.sh QUELVAR_PROGRAM BUILD_FOLDER
# Exit 77 (skipped) only when Xvfb is not installed.
set -eu

program=$1
build=$2
. "$(dirname "$0")/../support/private_x.sh"
skip_without Xvfb
fail_without xdotool import

# The program runs from a folder of its own with a home of its own: variables.txt lands
# in the user's data folder there, the settings in its config folder.
private_session "$program"
file="$XDG_DATA_HOME/Quelvar/variables.txt"
start_private_x


enter() {
  xdotool type --delay 20 "$1"
  xdotool key Return
}

# The middle of the "=" key: the keypad frame at 6060, 0 twips, the key at 1785, 795 in
# it and 555 x 1305 large, 15 twips a pixel, below a menu bar of about 20 pixels.
click_equals() {
  xdotool mousemove --window "$window" 541 118 click 1
  sleep 0.3
}

start_program '^Quelvar v4\.0$'
enter '#100=(6*7)'
xdotool type --delay 20 '#105=3'
click_equals
xdotool key --clearmodifiers alt+h
enter '#102=#100*2'
xdotool type --delay 20 'junk'
xdotool key Escape
enter '#103=1'
xdotool key Up BackSpace
enter '5'
sleep 0.5
import -window "$window" "$build/quelvar-end-to-end.png"
exit_calculator "$window"
printf '[Variable Values]\r\n#100=42\r\n#102=84\r\n#103=5\r\n#105=3\r\n' | cmp -s - "$file" ||
  fail "variables.txt holds: $(cat -A "$file" 2>&1)"

# #101 comes out as 43 only if #100 was read back at start-up. The save leaves the lines
# it did not change as they were and adds the new variable at the end.
start_program '^Quelvar v4\.0$'
enter '#101=#100+1'
exit_calculator "$window"
printf '[Variable Values]\r\n#100=42\r\n#102=84\r\n#103=5\r\n#105=3\r\n#101=43\r\n' |
  cmp -s - "$file" ||
  fail "after the restart variables.txt holds: $(cat -A "$file")"
echo "PASS: #100 survived a restart; screenshot in $build/quelvar-end-to-end.png"
