# Sourced by the scripts that drive the built window (POSIX sh): a home folder of its own
# and a private X server, so a run touches nothing of the user's and needs no display.
# The caller sets $work (a fresh folder) and defines fail(); start_private_x leaves the
# server's process id in $xvfb_pid and exports DISPLAY.

# HOME and the XDG folders inside $work: the settings land in its config folder, the
# variables and the history in its data folder.
use_private_home() {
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

# Closes the calculator window $1 with its Exit key (Alt+X) and waits for the program
# ($app_pid, its log in $work/quelvar.log) to end without an error.
exit_calculator() {
  xdotool windowfocus --sync "$1"
  xdotool key --window "$1" --clearmodifiers alt+x
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  ! kill -0 "$app_pid" 2>/dev/null || fail "the program did not end after Exit"
  wait "$app_pid" || fail "the program ended with an error: $(cat "$work/quelvar.log")"
  app_pid=
}
