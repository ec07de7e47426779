#!/usr/bin/env bash
# The typical use on the real program, on a private X server: click "Load",
# type the path of a small picture and confirm, click "Analyse", click "Save",
# type an output path and confirm, close the window. The output must be the
# expected map, byte for byte, the exit code 0, and nothing kept in the
# user's configuration folder.
# Usage: TypicalUseTest.sh PROGRAM X-WINDOW-HELPER
set -uo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
source "$here/../../scripts/x-session.sh"
x_window=$2
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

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

start_xvfb
start_program "$program"
wait_for_window_settled ""  # the first paint done

# Each step starts once the window shows what the one before it did: a
# click made while a dialog is closing can go astray.
before=$(window_picture)
click_button Load
answer_dialog "$picture" '"Load"'
wait_for_window_settled "$before"  # the picture shown
analyse_save_and_close "$work/map.bmp"

[ -f "$work/map.bmp" ] || fail "no file was saved; program output: $(cat "$work/app.log")"
size=$(stat -c %s "$work/map.bmp")
[ "$size" -eq 196662 ] || fail "expected a map file of 196662 bytes, got $size"
cmp "$expected" "$work/map.bmp" || fail "the map file differs from the expected map (first difference above)"
kept=$(find "$work/config" -mindepth 1 2>/dev/null)
[ -z "$kept" ] || fail "the program kept state in the user's configuration: $kept"
echo "typical use: loaded, analysed, saved a 196662-byte map, closed with exit code 0"
