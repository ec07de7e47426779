#!/usr/bin/env bash
# Validates the desktop entry and the AppStream file as the desktop's own
# tools do; skipped (77) when the tools are not installed.
# Usage: ValidateDesktopFiles.sh ENTRY.desktop METAINFO.xml
set -uo pipefail
if ! command -v desktop-file-validate >/dev/null || ! command -v appstreamcli >/dev/null; then
  echo "SKIP: desktop-file-validate or appstreamcli is not installed"
  exit 77
fi
status=0
# desktop-file-validate prints nothing for a valid entry; hints count as faults too.
out=$(timeout 20 desktop-file-validate "$1" 2>&1) || status=1
[ -z "$out" ] || { echo "desktop-file-validate $1:"; echo "$out"; status=1; }
timeout 20 appstreamcli validate --no-net --explain "$2" || status=1
exit "$status"
