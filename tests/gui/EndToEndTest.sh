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

# An error box is a window captioned with the application title.
error_box_shown() { xdotool search --onlyvisible --name '^Chromaxis$' >/dev/null 2>&1; }

click_button Analyse
# A box would come up while the click is handled; watch for one for 2 s.
for _ in $(seq 20); do
  error_box_shown && fail "an error box came up after Analyse"
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended after Analyse; output: $(cat "$work/app.log")"
  sleep 0.1
done
error_box_shown && fail "an error box was up before closing"

close_program "$send_close"
status=$?
[ "$status" -eq 0 ] || fail "expected exit code 0, got $status; output: $(cat "$work/app.log")"
