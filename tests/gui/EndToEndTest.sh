#!/usr/bin/env bash
# Drives the real program on a private X server: waits for the window
# "Chromaplot", clicks "Analyse", checks that no error box comes up, asks the
# window to close and checks that the program ends with exit code 0.
# Usage: EndToEndTest.sh PROGRAM SEND-CLOSE-REQUEST
set -uo pipefail
program=$1
send_close=$2
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Xvfb picks a free display number and writes it to the file.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"

LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0" "$program" >"$work/app.log" 2>&1 &
app_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Chromaplot$' | head -n1)
[ -n "$window" ] || fail "no window titled Chromaplot appeared within 20 s; program output: $(cat "$work/app.log")"

# "Analyse" is at 99, 74 (75 x 25) on the panel at the window's top-left.
xdotool mousemove --window "$window" 136 86 click 1
sleep 1
if xdotool search --onlyvisible --name '^Chromaxis$' >/dev/null 2>&1; then
  fail "an error box came up after Analyse"
fi
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after Analyse; output: $(cat "$work/app.log")"

"$send_close" "$window" || fail "could not send the close request"
for _ in $(seq 200); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program was still running 20 s after its window was closed"
wait "$app_pid"
status=$?
app_pid=
[ "$status" -eq 0 ] || fail "expected exit code 0, got $status; output: $(cat "$work/app.log")"
