#!/usr/bin/env bash
# Makes the README's pictures from the built program on a private X server with an empty
# home folder: docs/quelvar-window.png, the calculator window after a few statements, and
# docs/quelvar-program-window.png, the program window stopped at a breakpoint inside a
# bolt-hole macro, with the toolpath drawn so far, and docs/quelvar-library-breakpoint.png,
# the same macro kept in a library folder, stopped at a breakpoint in its own tab, and
# docs/quelvar-toolpath-iso.png, a pocket finished with cutter compensation in the
# toolpath view's isometric view.
#   tools/screenshot.sh [BUILD_FOLDER]     default build/ (after tools/run.sh or test.sh)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/packages.sh"
ensure_packages xvfb xdotool imagemagick
program="$(cd "${1:-$root/build}" && pwd)/ui/quelvar"
[ -x "$program" ] || { echo "no $program: build it first (tools/run.sh)" >&2; exit 1; }

source "$root/tests/support/private_x.sh"
# The program runs from a folder of its own, so its variables file starts empty there.
private_session "$program"
start_private_x

# No date or tool version in the file, so a picture that did not change does not differ.
shoot() {
  mkdir -p "$root/docs"
  import -window "$window" "$root/docs/$1"
  mogrify -strip "$root/docs/$1"
  echo "docs/$1: $(identify -format '%wx%h' "$root/docs/$1")"
}

start_program '^Quelvar v4\.0$'
for statement in '#1=12.5' 'ATAN[#1]/[-5]' 'SIN[30]'; do
  xdotool type --delay 15 "$statement"
  xdotool key Return
done
xdotool type --delay 15 'ROUND[#1/4]'
sleep 0.5
shoot quelvar-window.png
kill "$app_pid"
wait "$app_pid" || true
app_pid=

# A flange: the outside contour in two half circles by R, a bore as a full circle by I J,
# then six holes drilled with G81 by a bolt-hole macro called with G65.
cat >"$work/flange.nc" <<'EOF'
%
O1000 (FLANGE: OUTSIDE CONTOUR, BORE, BOLT HOLES)
G21 G17 G40 G80 G90
G54 G00 X0. Y0. Z50.
(OUTSIDE CONTOUR, R45)
G00 X45. Y0. Z2.
G01 Z-4. F150.
G02 X-45. Y0. R45. F400.
G02 X45. Y0. R45.
G00 Z50.
(CENTRE BORE, R12)
G00 X12. Y0. Z2.
G01 Z-8. F150.
G03 X12. Y0. I-12. J0. F300.
G00 Z50.
(SIX M8 HOLES ON A 60 MM CIRCLE)
G65 P9010 X0. Y0. R30. A15. H6 Z-12. F120.
G00 Z100.
M30
O9010 (BOLT HOLES: X Y CENTRE, R RADIUS, A START ANGLE, H COUNT, Z DEPTH, F FEED)
IF [#11 EQ #0] THEN #3000=1 (H NOT GIVEN)
#10 = 0
WHILE [#10 LT #11] DO1
  #12 = #1 + 360 * #10 / #11
  #14 = #24 + #18 * COS[#12]
  #15 = #25 + #18 * SIN[#12]
  G81 X#14 Y#15 Z#26 R2. F#9
  #100 = #100 + 1
  #10 = #10 + 1
END1
G80
M99
%
EOF
start_program '^flange\.nc - Program$' flange.nc
xdotool windowsize --sync "$window" 1024 740
xdotool windowmove --sync "$window" 0 0
xdotool windowraise "$window"
focus "$window"
sleep 0.3
# A breakpoint on the G81 line (27) with F9, then F5 six times: stopped before the last
# hole with five drilled, the macro's locals shown for the stack's inner level, those
# the last pass changed in bold.
xdotool mousemove --window "$window" 250 300 click 1
xdotool key --clearmodifiers ctrl+Home
xdotool key --repeat 26 --delay 10 Down
xdotool key F9
for _ in 1 2 3 4 5 6; do
  xdotool key F5
  sleep 0.4
done
# The toolpath's tab, beside the NC blocks and the output.
xdotool mousemove --window "$window" 531 61 click 1
# The focus away from the text, so the picture does not catch its cursor blinking.
xdotool mousemove --window "$window" 500 650 click 1
sleep 0.5
shoot quelvar-program-window.png
kill "$app_pid"
wait "$app_pid" || true
app_pid=

# The bolt-hole macro from a library folder: the main program without it, the folder in
# its run settings (the settings store keys a program by the SHA-1 of its path).
mkdir -p "$work/lib"
sed -n '1,/^M30$/p' "$work/flange.nc" >"$work/flange-lib.nc"
echo '%' >>"$work/flange-lib.nc"
{
  sed -n '/^O9010/,/^M99$/p' "$work/flange.nc"
  echo '%'
  echo '(REV 3: SIX HOLES AS STANDARD, SEE SHEET 12)'
} >"$work/lib/O9010.nc"
key=$(printf '%s' "$work/flange-lib.nc" | sha1sum | cut -d' ' -f1)
mkdir -p "$XDG_CONFIG_HOME/Quelvar"
printf '[ProgramRun]\n%s\\path=%s\n%s\\libraryFolders=%s\n' \
  "$key" "$work/flange-lib.nc" "$key" "$work/lib" >>"$XDG_CONFIG_HOME/Quelvar/Quelvar.ini"
start_program '^flange-lib\.nc - Program$' flange-lib.nc
xdotool windowsize --sync "$window" 1024 740
xdotool windowmove --sync "$window" 0 0
xdotool windowraise "$window"
focus "$window"
sleep 0.3
# Run to the G65 line (17), Step Into the macro's tab, a breakpoint on its G81 line (8)
# with F9, then F5 six times: stopped before the last hole.
xdotool mousemove --window "$window" 250 300 click 1
xdotool key --clearmodifiers ctrl+Home
xdotool key --repeat 16 --delay 10 Down
xdotool key ctrl+F10
sleep 0.5
xdotool key F11
sleep 0.5
xdotool mousemove --window "$window" 250 300 click 1
xdotool key --clearmodifiers ctrl+Home
xdotool key --repeat 7 --delay 10 Down
xdotool key F9
for _ in 1 2 3 4 5 6; do
  xdotool key F5
  sleep 0.4
done
# The toolpath in front with the keys go to it (View > Toolpath, Alt+4), so no cursor
# blinks in the picture.
xdotool key alt+4
sleep 0.5
shoot quelvar-library-breakpoint.png
kill "$app_pid"
wait "$app_pid" || true
app_pid=

# A pocket finished with cutter compensation in three passes, run to its end and seen in
# the toolpath view's isometric view: the tool centre's path inside the programmed wall.
cat >"$work/pocket.nc" <<'POCKET'
%
O2000 (POCKET 60 X 40 WITH R5 CORNERS, TOOL RADIUS 4 IN D1)
G21 G17 G40 G80 G90
G10 L12 P1 R4.
G54 G00 X0. Y0. Z25.
G00 X-15. Y0. Z2.
#1 = 0
WHILE [#1 LT 3] DO1
  #1 = #1 + 1
  G01 Z[-2. * #1] F200.
  G41 D1 G01 X-30. Y0. F600.
  Y-15.
  G03 X-25. Y-20. R5.
  G01 X25.
  G03 X30. Y-15. R5.
  G01 Y15.
  G03 X25. Y20. R5.
  G01 X-25.
  G03 X-30. Y15. R5.
  G01 Y0.
  G40 G01 X-15.
END1
G04 P500
G00 Z25.
M30
%
POCKET
start_program '^pocket\.nc - Program$' pocket.nc
xdotool windowsize --sync "$window" 1024 740
xdotool windowmove --sync "$window" 0 0
xdotool windowraise "$window"
focus "$window"
sleep 0.3
# Run to the end (F5), the toolpath with the keys (Alt+4), then its Iso button.
xdotool key F5
sleep 1
xdotool key alt+4
sleep 0.3
xdotool mousemove --window "$window" 1000 88 click 1
sleep 0.5
shoot quelvar-toolpath-iso.png
