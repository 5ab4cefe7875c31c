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
fail() { echo "$*" >&2; exit 1; }
source "$root/tests/support/private_x.sh"

# The program runs from a folder of its own, so its variables file starts empty there.
cp "$program" "$work/quelvar"
use_private_home
start_private_x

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
