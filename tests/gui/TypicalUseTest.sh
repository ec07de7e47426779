#!/usr/bin/env bash
# The typical use on the real program, on a private X server: click "Load",
# type the path of a small picture and confirm, click "Analyse", click "Save",
# type an output path and confirm, close the window. The output must be the
# expected map, byte for byte, and the exit code 0.
# Usage: TypicalUseTest.sh PROGRAM SEND-CLOSE-REQUEST
set -uo pipefail
program=$(realpath "$1")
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

# Little-endian 16- and 32-bit numbers as printf escapes.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# A 24-bit BMP header: file size, width, height, pixel bytes.
bmp_header() {
  printf "BM$(le32 "$1")$(le32 0)$(le32 54)$(le32 40)$(le32 "$2")$(le32 "$3")$(le16 1)$(le16 24)"
  printf "$(le32 0)$(le32 "$4")$(le32 0)$(le32 0)$(le32 0)$(le32 0)"
}

# The picture: 2 x 2 pixels, bottom row first, each row 6 bytes and 2 of padding.
#   top:    (b,g,r) = (10,20,30)  (10,20,40)
#   bottom: (b,g,r) = (200,100,0) (10,20,30)
picture="$work/picture.bmp"
{
  bmp_header 70 2 2 16
  printf '\xc8\x64\x00\x0a\x14\x1e\x00\x00'
  printf '\x0a\x14\x1e\x0a\x14\x28\x00\x00'
} >"$picture"

# Its map with X blue, Y green, Z red: the cell at column b, row g counts in
# its red byte, which lies at 54 + (255 - g) * 768 + 3 * b + 2 in the file.
expected="$work/expected.bmp"
{
  bmp_header 196662 256 256 196608
  head -c 196608 /dev/zero
} >"$expected"
put_byte() { printf "$(printf '\\x%02x' "$2")" | dd of="$expected" bs=1 seek="$1" conv=notrunc status=none; }
put_byte $((54 + (255 - 20) * 768 + 3 * 10 + 2)) 3   # (10,20,*) three times
put_byte $((54 + (255 - 100) * 768 + 3 * 200 + 2)) 1  # (200,100,0) once

# Xvfb picks a free display number and writes it to the file.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"

# The program starts in the test's own folder, where its dialogs open first;
# Qt's file dialog keeps its recent folders in a configuration of its own.
(cd "$work" && XDG_CONFIG_HOME="$work/config" LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0" exec "$program") >"$work/app.log" 2>&1 &
app_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Chromaplot$' | head -n1)
[ -n "$window" ] || fail "no window titled Chromaplot appeared within 20 s; program output: $(cat "$work/app.log")"

# Waits for a file dialog of the program other than the main window, types
# the path into its name field, which has the focus, and confirms.
answer_dialog() {
  local dialog=
  for _ in $(seq 100); do
    dialog=$(xdotool search --onlyvisible --pid "$app_pid" --name '.' 2>/dev/null | grep -vx "$window" | head -n1)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "no dialog appeared within 10 s after clicking $2"
  xdotool windowfocus --sync "$dialog"
  sleep 0.3
  xdotool type --delay 5 "$1"
  xdotool key Return
  for _ in $(seq 100); do
    xdotool search --onlyvisible --pid "$app_pid" --name '.' 2>/dev/null | grep -qx "$dialog" || return 0
    sleep 0.1
  done
  fail "the dialog of $2 was still open 10 s after confirming $1"
}

# The buttons' centres on the panel at the window's top-left:
# "Load" 16, 8, "Save" 16, 42 and "Analyse" 99, 74, each 75 x 25.
xdotool mousemove --window "$window" 53 20 click 1
answer_dialog "$picture" '"Load"'
xdotool mousemove --window "$window" 136 86 click 1
sleep 0.5
xdotool mousemove --window "$window" 53 54 click 1
answer_dialog "$work/map.bmp" '"Save"'

for _ in $(seq 100); do
  [ -s "$work/map.bmp" ] && break
  sleep 0.1
done
[ -f "$work/map.bmp" ] || fail "no file was saved; program output: $(cat "$work/app.log")"
size=$(stat -c %s "$work/map.bmp")
[ "$size" -eq 196662 ] || fail "expected a map file of 196662 bytes, got $size"
cmp "$expected" "$work/map.bmp" || fail "the map file differs from the expected map (first difference above)"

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
echo "typical use: loaded, analysed, saved a 196662-byte map, closed with exit code 0"
