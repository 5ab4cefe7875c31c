# Sourced by the scripts that drive the built window (POSIX sh): a home folder of its own
# and a private X server, so a run touches nothing of the user's and needs no display;
# starting the program and waiting for its window; closing it; cleaning up however the
# script ends.
#
#   . "$(dirname "$0")/../support/private_x.sh"
#   skip_without Xvfb                 # exit 77 (skipped) when a tool is missing
#   fail_without xdotool import       # fail when one is missing
#   private_session "$program"        # $work, the program copied there, the home, the trap
#   start_private_x                   # exports DISPLAY
#   start_program '^Quelvar v4\.0$'   # $app_pid, and $window with the keyboard focus
#   exit_calculator "$window"
#
# A script that needs more on failure (a screenshot) defines its own fail() after this.

fail() {
  echo "FAIL: $*"
  exit 1
}

skip_without() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
  done
}

fail_without() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed"
  done
}

# Waits up to ten seconds for process $1 to end; false when it is still there.
wait_gone() {
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$1" 2>/dev/null
}

# Ends the program, giving it time to write its settings, then whatever else the script
# started (its process ids in $also_kill), then the X server, and removes $work.
end_private_session() {
  if [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null; then
    wait_gone "$app_pid" || kill -9 "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  for pid in $also_kill; do
    kill "$pid" 2>/dev/null || true
  done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}

# A fresh folder $work with a copy of the program $1 in it (so no portable variables file
# beside the build's program is used), HOME and the XDG folders inside it: the settings
# land in its config folder, the variables and the history in its data folder.
private_session() {
  work=$(mktemp -d)
  xvfb_pid=
  app_pid=
  also_kill=
  window=
  trap end_private_session EXIT
  trap 'exit 1' INT TERM
  cp "$1" "$work/quelvar"
  export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
  export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
  mkdir -m 700 "$XDG_RUNTIME_DIR"
}

start_private_x() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
}

# Gives window $1 the keyboard focus. A window just found may not be viewable yet on a
# busy machine: focusing it then fails, so it is tried for a while.
focus() {
  for _ in $(seq 50); do
    xdotool windowfocus --sync "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "window $1 could not take the focus"
}

# Starts the program in $work with the ARGUMENTS after $1, its output in
# $work/quelvar.log, and waits for a visible window whose title matches $1: its id in
# $window, with the keyboard focus.
start_program() {
  title=$1
  shift
  (cd "$work" && exec "$work/quelvar" "$@" >>"$work/quelvar.log" 2>&1) &
  app_pid=$!
  # A sanitizer build on a busy machine can take a while to show its window.
  window=$(timeout 60 xdotool search --sync --onlyvisible --name "$title" | head -n 1)
  [ -n "$window" ] || fail "no window '$title' appeared: $(cat "$work/quelvar.log")"
  focus "$window"
}

# Waits for the program to end after $1 (what should end it) and leaves its exit status
# in $status.
wait_for_end() {
  wait_gone "$app_pid" || fail "the program did not end after $1"
  status=0
  wait "$app_pid" || status=$?
  app_pid=
}

# Closes the calculator window $1 with its Exit key (Alt+X) and waits for the program to
# end without an error.
exit_calculator() {
  focus "$1"
  xdotool key --window "$1" --clearmodifiers alt+x
  wait_for_end "Exit"
  [ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$work/quelvar.log")"
}
