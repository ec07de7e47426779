#!/usr/bin/env bash
# The real program on a private X server of the given size, at the given
# Qt scale factor: its window's frame must lie wholly on the screen, and be
# exactly EXPECTED-FRAME ("X Y WIDTH HEIGHT" in screen pixels) where given:
# the designed frame where it fits, else the one moved the least.
# With "openbox" after the frame, the window manager draws a frame around
# the window first (the test is skipped, status 77, where it is missing).
# Usage: WindowOnScreenTest.sh PROGRAM X-WINDOW-HELPER WIDTHxHEIGHT SCALE [EXPECTED-FRAME [openbox]]
set -uo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
size=$3
scale=$4
expected=${5:-}
manager=${6:-}
if [ -n "$manager" ] && ! command -v "$manager" >/dev/null; then
  echo "$manager is not installed (apt-get install $manager)"
  exit 77
fi

fail() { echo "FAIL ($size, scale $scale): $*" >&2; exit 1; }
source "$here/../../scripts/x-session.sh"
x_window=$2
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

start_xvfb "$size"
if [ -n "$manager" ]; then
  "$manager" >"$work/manager.log" 2>&1 &
  manager_pid=$!
  trap 'kill "$manager_pid" 2>/dev/null; x_session_cleanup' EXIT
  manager_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  wait_for 10 manager_up || fail "$manager did not start within 10 s: $(cat "$work/manager.log")"
fi
export QT_SCALE_FACTOR=$scale
start_program "$program"
screen_width=${size%x*}
screen_height=${size#*x}

# The outer frame as "X Y WIDTH HEIGHT": the window, and around it the
# frame a window manager draws, as it announces it (_NET_FRAME_EXTENTS:
# left, right, top, bottom).
frame() {
  local extents
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ,)
  xwininfo -id "$window" 2>/dev/null | awk -v extents="${extents:-0 0 0 0}" '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { split(extents, e, " "); print x - e[1], y - e[3], w + e[1] + e[2], h + e[3] + e[4] }'
}
on_screen() {
  read -r x y w h <<<"$(frame)"
  [ -n "$h" ] && [ "$x" -ge 0 ] && [ "$y" -ge 0 ] &&
    [ $((x + w)) -le "$screen_width" ] && [ $((y + h)) -le "$screen_height" ]
}
is_expected() { [ "$(frame)" = "$expected" ]; }

wait_for 10 on_screen || fail "the frame $(frame) is not wholly on the $size screen"
if [ -n "$expected" ]; then
  wait_for 10 is_expected || fail "expected the frame at $expected, got $(frame)"
fi
echo "window on a $size screen at scale $scale: frame $(frame)"
close_program
status=$?
[ "$status" -eq 0 ] || fail "expected exit code 0, got $status"
