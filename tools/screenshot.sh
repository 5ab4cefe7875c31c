#!/usr/bin/env bash
# Makes docs/quelvar-window.png, the README's picture of the calculator window: starts
# the built program on a private X server with an empty home folder, types a few
# statements and takes a picture of the window.
#   tools/screenshot.sh [BUILD_FOLDER]     default build/ (after tools/run.sh or test.sh)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/packages.sh"
ensure_packages xvfb xdotool imagemagick
program="$(cd "${1:-$root/build}" && pwd)/ui/quelvar"
[ -x "$program" ] || { echo "no $program: build it first (tools/run.sh)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The program runs from a folder of its own, so its variables file starts empty there.
cp "$program" "$work/quelvar"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -m 700 "$XDG_RUNTIME_DIR"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

"$work/quelvar" >"$work/quelvar.log" 2>&1 &
app_pid=$!
window=$(timeout 60 xdotool search --sync --name '^Quelvar v4\.0$' | head -n 1)
[ -n "$window" ] || { echo "no window: $(cat "$work/quelvar.log")" >&2; exit 1; }
xdotool windowfocus --sync "$window"
for statement in '#1=12.5' 'ATAN[#1]/[-5]' 'SIN[30]'; do
  xdotool type --delay 15 "$statement"
  xdotool key Return
done
xdotool type --delay 15 'ROUND[#1/4]'
sleep 0.5
mkdir -p "$root/docs"
import -window "$window" "$root/docs/quelvar-window.png"
# No date or tool version in the file, so a picture that did not change does not differ.
mogrify -strip "$root/docs/quelvar-window.png"
echo "docs/quelvar-window.png: $(identify -format '%wx%h' "$root/docs/quelvar-window.png")"
