#!/bin/sh
# Installs a build into an empty folder and checks what a user gets: the programs, a
# gzipped manual page for each that names every option of its --help and that man
# renders without a warning, the desktop entry, the metainfo, the icons, the licence,
# the changelog and the runner's guide; and that --help and --version answer without a
# display.
# Usage: install_tree.sh CMAKE BUILD_FOLDER PREFIX
set -u
cmake=$1
build=$2
prefix=$3

fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 ||
  fail "cmake --install: $(cat "$prefix.log")"

for file in bin/quelvar bin/quelvar-eval \
  share/applications/quelvar.desktop \
  share/metainfo/io.github.quelvar.quelvar.metainfo.xml \
  share/icons/hicolor/scalable/apps/quelvar.svg share/icons/hicolor/64x64/apps/quelvar.png \
  share/doc/quelvar/copyright share/doc/quelvar/changelog.gz share/doc/quelvar/quelvar-run.md; do
  [ -s "$prefix/$file" ] || fail "$file was not installed"
done

# Every installed program, the runner included once it exists, has its page.
for program in "$prefix"/bin/*; do
  name=$(basename "$program")
  page="$prefix/share/man/man1/$name.1.gz"
  [ -s "$page" ] || fail "no manual page $page"
  gzip -t "$page" || fail "$page is not a valid gzip file"
  # The roff source with "\-" as the plain "-" a user types.
  source=$(gzip -dc "$page" | sed 's/\\-/-/g')
  options=$(env -u DISPLAY QT_QPA_PLATFORM=xcb "$program" --help | grep -o -- '--[a-z][a-z-]*' |
    sort -u)
  [ -n "$options" ] || fail "$name --help names no option"
  for option in $options; do
    printf '%s\n' "$source" | grep -q -F -- "$option" || fail "$name.1 lacks $option"
  done
  if command -v man >/dev/null 2>&1; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $name.1: $warnings"
  fi
done

# --help and --version print and end, with no display to connect to.
for check in "quelvar --version|^quelvar 4\.0$" "quelvar --help|^Usage: " \
  "quelvar-eval --version|^quelvar-eval 4\.0$" "quelvar-eval --help|^Usage: "; do
  command=${check%%|*}
  pattern=${check#*|}
  output=$(env -u DISPLAY QT_QPA_PLATFORM=xcb "$prefix"/bin/$command 2>&1) ||
    fail "$command ended with status $?: $output"
  printf '%s\n' "$output" | grep -q -- "$pattern" || fail "$command printed: $output"
done
echo "PASS: installed tree in $prefix"
