#!/usr/bin/env bash
# The view's "Planes" menu on the real program, on a private X server: a
# picture named on the command line, "Chroma (Cb, Cr)" and "Graticule"
# picked with the keyboard in the menu a right click opens, "Analyse",
# "Save". The saved map must be byte for byte what chromaxis-map writes with
# --x cb --y cr --graticule.
# Usage: MapPlanesTest.sh PROGRAM X-WINDOW-HELPER CHROMAXIS-MAP
set -uo pipefail
program=$(realpath "$1")
map_tool=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
source "$here/../../scripts/x-session.sh"
x_window=$2
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# A 2 x 2 24-bit BMP of red, green, blue and grey, bottom row first.
picture="$work/picture.bmp"
{
  printf "BM$(le32 70)$(le32 0)$(le32 54)$(le32 40)$(le32 2)$(le32 2)$(le16 1)$(le16 24)"
  printf "$(le32 0)$(le32 16)$(le32 0)$(le32 0)$(le32 0)$(le32 0)"
  printf '\x00\x00\xff\x00\xff\x00\x00\x00'
  printf '\xff\x00\x00\x80\x80\x80\x00\x00'
} >"$picture"
"$map_tool" --x cb --y cr --graticule "$picture" "$work/expected.bmp" || fail "chromaxis-map failed"

# start_program runs a program without arguments; this one names the picture.
printf '#!/bin/sh\nexec "%s" "%s"\n' "$program" "$picture" >"$work/open-picture"
chmod +x "$work/open-picture"
start_xvfb
start_program "$work/open-picture"
wait_for_window_settled ""  # the picture drawn

# The view's menu is a window of its own; from its top, past the four
# scales, Down reaches "Planes" and Right opens it at "Channels".
pick_in_planes() { choose_in_view_menu Down Down Down Down Down Right "$@" Return; }
pick_in_planes Down  # "Chroma (Cb, Cr)"
pick_in_planes Up    # "Graticule", from "Channels" round to the end
analyse_save_and_close "$work/map.bmp"

cmp "$work/expected.bmp" "$work/map.bmp" || fail "the saved map differs from chromaxis-map --x cb --y cr --graticule"
echo "planes: chroma with graticule picked in the menu, saved as chromaxis-map writes it"
