#!/bin/sh
# The variables reach variables.txt however the session ends: SIGTERM (logout, shutdown),
# SIGHUP (terminal closed), SIGINT (Ctrl+C), the desktop's session manager asking to save
# before a logout, and the X server going away. Each run sets a variable in the window,
# ends it that way, and checks the file.
# Usage: session_end.sh QUELVAR_PROGRAM SESSION_MANAGER_PROGRAM
# Exit 77 (skipped) only when Xvfb is not installed.
set -eu

program=$1
session_manager=$2
. "$(dirname "$0")/../support/private_x.sh"
skip_without Xvfb
fail_without xdotool

private_session "$program"
# No portable copy stands beside the program, so the file lives in the user's data folder.
file="$XDG_DATA_HOME/Quelvar/variables.txt"

# Starts the program and types one statement into it.
start_and_enter() {
  : >"$work/quelvar.log"
  start_program '^Quelvar v4\.0$'
  xdotool type --delay 20 "$1"
  xdotool key Return
  # xdotool returns when the keys are sent, not when the window has taken them; a
  # sanitizer build on a busy machine needs a moment for that.
  sleep 1
}

expect_line() {
  grep -q "^$1$(printf '\r')\$" "$file" ||
    fail "after $2 variables.txt lacks $1: $(cat -A "$file" 2>&1)"
}

start_private_x
number=100
for signal in TERM HUP INT; do
  start_and_enter "#$number=$number"
  kill -s "$signal" "$app_pid"
  wait_for_end "SIG$signal"
  [ "$status" -eq 0 ] || fail "SIG$signal ended the program with status $status: $(cat "$work/quelvar.log")"
  expect_line "#$number=$number" "SIG$signal"
  number=$((number + 1))
done

# A second signal while the first is handled: the file is still written once, whole.
start_and_enter "#$number=$number"
kill -s TERM "$app_pid"
kill -s HUP "$app_pid" 2>/dev/null || true
wait_for_end "SIGTERM and SIGHUP"
expect_line "#$number=$number" "SIGTERM and SIGHUP"
number=$((number + 1))

# Waits until the line $2 appears in the file $1.
wait_for_line() {
  for _ in $(seq 100); do
    grep -qx "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no line '$2' in $1: $(cat "$1" "$work/sm.err" 2>&1)"
}

# A logout: the session manager asks the program to save. Once the program says it has
# saved, the desktop may end it at any moment, so the file must hold the value then,
# before the manager tells it to die.
mkfifo "$work/sm-in"
"$session_manager" <"$work/sm-in" >"$work/sm.out" 2>"$work/sm.err" &
sm_pid=$!
also_kill=$sm_pid
exec 4>"$work/sm-in"
wait_for_line "$work/sm.out" 'SESSION_MANAGER=.*'
SESSION_MANAGER=$(sed -n 's/^SESSION_MANAGER=//p' "$work/sm.out")
export SESSION_MANAGER
start_and_enter "#$number=$number"
unset SESSION_MANAGER
wait_for_line "$work/sm.out" registered
echo save >&4
wait_for_line "$work/sm.out" saved
expect_line "#$number=$number" "the session manager's request to save"
# The program may have ended and the manager with it: a write to nobody is no failure.
trap '' PIPE
echo die >&4 2>/dev/null || true
wait_for_end "the session's end"
exec 4>&-
wait "$sm_pid" 2>/dev/null || true
also_kill=
number=$((number + 1))

# The X server dies: Qt can no longer draw, ends the program with exit(), and the exit
# handler saves what the program holds.
start_and_enter "#$number=$number"
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=
wait_for_end "the X server ended"
grep -q "X11 connection broke" "$work/quelvar.log" ||
  fail "the program did not end by the X connection's loss: $(cat "$work/quelvar.log")"
expect_line "#$number=$number" "the X server ended"

expected=$(printf '[Variable Values]\r\n#100=100\r\n#101=101\r\n#102=102\r\n#103=103\r\n#104=104\r\n#105=105\r\n')
[ "$(cat "$file")" = "$expected" ] || fail "variables.txt holds: $(cat -A "$file")"
# Beside the variables only the statement history, which the closing steps write too.
[ "$(ls -A "$(dirname "$file")" | grep -vx history.txt)" = "variables.txt" ] ||
  fail "the data folder holds more than variables.txt: $(ls -A "$(dirname "$file")")"
echo "PASS: variables saved on SIGTERM, SIGHUP, SIGINT, two signals, the session's end and the loss of X"
