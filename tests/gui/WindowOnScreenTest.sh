#!/usr/bin/env bash
# The real program on a private X server of the given size, at the given
# Qt scale factor: its window's frame must lie wholly on the screen, and be
# exactly EXPECTED-FRAME ("X Y WIDTH HEIGHT" in screen pixels) where given:
# the designed frame where it fits, else the one moved the least.
# Usage: WindowOnScreenTest.sh PROGRAM X-WINDOW-HELPER WIDTHxHEIGHT SCALE [EXPECTED-FRAME]
set -uo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
size=$3
scale=$4
expected=${5:-}

fail() { echo "FAIL ($size, scale $scale): $*" >&2; exit 1; }
source "$here/../../scripts/x-session.sh"
x_window=$2
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

start_xvfb "$size"
export QT_SCALE_FACTOR=$scale
start_program "$program"
screen_width=${size%x*}
screen_height=${size#*x}

# The outer frame as "X Y WIDTH HEIGHT", window manager's decoration
# included where there is one.
frame() {
  xwininfo -frame -id "$window" 2>/dev/null | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { print x, y, w, h }'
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
