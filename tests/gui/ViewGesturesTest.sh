#!/usr/bin/env bash
# The view's gestures on the real program, on a private X server, one family
# a run: "region" (a Shift-drag on the picture, then "Analyse region"),
# "cells" (a Shift-drag on the map), "zoom" (Ctrl and the wheel) or "side"
# (the menu's "Side by side"). What "Save" then writes must be what
# chromaxis-map writes for the same choices, byte for byte.
# Usage: ViewGesturesTest.sh PROGRAM MAP-PROGRAM X-WINDOW-HELPER FAMILY
set -uo pipefail
program=$(realpath "$1")
map_program=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
family=$4

fail() { echo "FAIL: $*" >&2; exit 1; }
source "$here/../../scripts/x-session.sh"
x_window=$3
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

# A picture of 64 x 48 pixels with a block of one colour in it.
picture="$work/picture.bmp"
python3 - "$picture" <<'PY'
import struct, sys
w, h = 64, 48
rows = []
for y in range(h - 1, -1, -1):  # bottom row first
    row = bytearray()
    for x in range(w):
        b, g, r = (x * 4 + y) % 256, y * 5 % 256, x * 3 % 256
        if 16 <= x < 32 and 8 <= y < 20:
            b, g, r = 30, 60, 200
        row += bytes((b, g, r))
    rows.append(bytes(row))
data = b"".join(rows)
header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
header += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 0, 0, 0, 0)
open(sys.argv[1], "wb").write(header + data)
PY

save_and_close() {
  click_button Save
  answer_dialog "$1" '"Save"'
  close_program
  local status=$?
  [ "$status" -eq 0 ] || fail "expected exit code 0, got $status; output: $(cat "$work/app.log")"
}

start_xvfb
start_program "$program"
wait_for_window_settled ""
before=$(window_picture)
click_button Load
answer_dialog "$picture" '"Load"'
wait_for_window_settled "$before"

case $family in
region)
  changed_by shift_drag 10 4 41 23  # pixels 10..41, 4..23
  changed_by click_button Analyse
  save_and_close "$work/saved.bmp"
  "$map_program" --region 10,4,32,20 "$picture" "$work/expected.bmp" || fail "chromaxis-map failed"
  ;;
cells)
  changed_by click_button Analyse
  changed_by shift_drag 25 55 35 65  # the block's cell, blue 30 green 60
  save_and_close "$work/saved.bmp"
  "$map_program" --mask-cells 25,55,35,65 --convert "$picture" "$work/expected.bmp" 2>/dev/null ||
    fail "chromaxis-map failed"
  ;;
zoom)
  # shellcheck disable=SC2046
  xdotool mousemove --window "$window" $(at_view 20 20)
  changed_by xdotool keydown ctrl click 4 click 4 keyup ctrl  # two notches away: 2x
  timeout 10 xdotool windowfocus --sync "$window"  # the keys go to the window
  changed_by xdotool key ctrl+minus
  changed_by click_button Analyse
  changed_by xdotool key ctrl+plus
  save_and_close "$work/saved.bmp"
  "$map_program" "$picture" "$work/expected.bmp" || fail "chromaxis-map failed"
  ;;
side)
  changed_by click_button Analyse
  # Up from the top of the menu comes round to its last item.
  changed_by choose_in_view_menu Up Return
  save_and_close "$work/saved.bmp"
  "$map_program" "$picture" "$work/expected.bmp" || fail "chromaxis-map failed"
  ;;
*) fail "no gesture family $family" ;;
esac

[ -f "$work/saved.bmp" ] || fail "no file was saved; program output: $(cat "$work/app.log")"
cmp "$work/expected.bmp" "$work/saved.bmp" || fail "$family: the saved file differs from chromaxis-map's"
echo "view gestures, $family: saved what chromaxis-map writes"
