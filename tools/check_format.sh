#!/usr/bin/env bash
# Fails when any C++ file of the tree differs from what clang-format (.clang-format) makes of it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
git ls-files -z --cached --others --exclude-standard '*.cpp' '*.h' |
  xargs -0 clang-format --dry-run -Werror
echo "clang-format: every file formatted"
