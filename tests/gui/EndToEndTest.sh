#!/usr/bin/env bash
# Drives the real program on a private X server: waits for the window
# "Chromaplot", clicks "Analyse", checks that no error box comes up, asks the
# window to close and checks that the program ends with exit code 0.
# Usage: EndToEndTest.sh PROGRAM SEND-CLOSE-REQUEST
set -uo pipefail
program=$(realpath "$1")
send_close=$2
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$here/../../scripts/x-session.sh"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

start_xvfb
start_program "$program"

click_button Analyse
sleep 1
if xdotool search --onlyvisible --name '^Chromaxis$' >/dev/null 2>&1; then
  fail "an error box came up after Analyse"
fi
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after Analyse; output: $(cat "$work/app.log")"

close_program "$send_close"
status=$?
[ "$status" -eq 0 ] || fail "expected exit code 0, got $status; output: $(cat "$work/app.log")"
