#!/usr/bin/env bash
# Builds Quelvar into build/ and starts the calculator window.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S "$root" -B "$root/build" -G Ninja -DQUELVAR_BUILD_UI=ON -DQUELVAR_SANITIZE=OFF
# Everything `cmake --install build` installs, so an install after this finds every file.
cmake --build "$root/build" --target quelvar_installable
exec "$root/build/ui/quelvar" "$@"
