#!/bin/sh
# Validates the desktop entry (no error, warning or hint allowed) and the AppStream
# metainfo (no error or warning; the network is not asked).
# Usage: validate_desktop_metadata.sh DESKTOP_FILE METAINFO_FILE
# Exit 77 (skipped) when neither validator is installed.
set -u
desktop=$1
metainfo=$2
status=0
ran=0

if command -v desktop-file-validate >/dev/null 2>&1; then
  ran=1
  # It exits 0 on hints; any line it prints is a finding.
  report=$(desktop-file-validate "$desktop" 2>&1)
  if [ $? -ne 0 ] || [ -n "$report" ]; then
    echo "FAIL: desktop-file-validate $desktop:"
    echo "$report"
    status=1
  else
    echo "desktop-file-validate: $desktop is clean"
  fi
else
  echo "desktop-file-validate is not installed: desktop entry not checked"
fi

if command -v appstreamcli >/dev/null 2>&1; then
  ran=1
  if ! appstreamcli validate --no-net --no-color "$metainfo"; then
    echo "FAIL: appstreamcli validate $metainfo"
    status=1
  fi
else
  echo "appstreamcli is not installed: metainfo not checked"
fi

[ "$ran" -eq 1 ] || exit 77
exit "$status"
