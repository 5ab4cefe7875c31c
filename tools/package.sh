#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it: the file list, the
# dependencies dpkg-shlibdeps found, lintian, and that apt can install it.
#   tools/package.sh [BUILD_FOLDER]      default build/ (as tools/test.sh leaves it)
#   tools/package.sh --install [BUILD]   also installs it with apt and removes it again
# The package lands in BUILD_FOLDER/package/quelvar_<version>_<arch>.deb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

install=0
if [ "${1:-}" = "--install" ]; then
  install=1
  shift
fi
build="$(cd "${1:-$root/build}" && pwd)"
[ -f "$build/CPackConfig.cmake" ] || {
  echo "$build is not a configured build folder: run tools/test.sh first" >&2
  exit 1
}

cmake --build "$build" --target quelvar_installable
rm -rf "$build/package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package"
deb=$(ls "$build"/package/quelvar_*.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends Section
echo "== files"
dpkg-deb --contents "$deb"

# Errors fail; warnings are printed for the reader (see docs/install.md).
echo "== lintian"
lintian --info --display-level '>=warning' --fail-on error "$deb"

echo "== apt (simulated)"
apt-get install --simulate --no-install-recommends "$deb" | grep -E '^(Inst|Conf) ' || true
if [ "$install" -eq 1 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "$deb"
  /usr/bin/quelvar-eval '#1=6*7' '#1+1'
  env -u DISPLAY /usr/bin/quelvar --version
  man -w quelvar quelvar-eval
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y -qq quelvar
fi
echo "PASS: $deb"
