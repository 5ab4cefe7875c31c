#!/usr/bin/env bash
# The Debian 12 packages the project needs, and a function that installs the missing ones.
# Sourced by run.sh, test.sh and package.sh.

BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev libgl-dev libfontconfig-dev libgtest-dev libgmock-dev libbenchmark-dev libedit-dev
  fonts-dejavu-core fonts-urw-base35 libsm-dev)
# Headless GUI tests, the end-to-end test and the fuzzers.
TEST_PACKAGES=(xvfb xauth xdotool xclip imagemagick x11-utils clang libclang-rt-14-dev strace
  desktop-file-utils appstream man-db)
# The manual pages (built with the programs), and the Debian package and its checks
# (tools/package.sh).
BUILD_PACKAGES+=(help2man gzip)
PACKAGE_PACKAGES=(dpkg-dev fakeroot file lintian)

ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing Debian packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Run as root, or install them yourself: apt-get install ${missing[*]}" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
      "${missing[@]}"
}
