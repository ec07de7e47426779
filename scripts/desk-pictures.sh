#!/usr/bin/env bash
# Takes the README's pictures of the view's gestures on a private X server,
# from the photo opened on the command line:
#   docs/side-by-side.png  the photo with its map beside it ("Side by side")
#   docs/cells-lit.png     the photo with the pixels behind its most crowded
#                          cells lit, the rest dimmed (a Shift-drag on the map)
# Usage: scripts/desk-pictures.sh [PROGRAM] (default: an optimised build).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth xdotool imagemagick

program=${1:-}
if [ -z "$program" ]; then
  source scripts/release-build.sh
  build_release -j2 >/dev/null
  program=$PWD/build/release/app/chromaxis
fi
program=$(realpath "$program")
map_program=$(dirname "$program")/chromaxis-map
photo=$PWD/docs/photo.jpg
mkdir -p docs

fail() { echo "$*" >&2; exit 1; }
source scripts/x-session.sh

# start_program runs a program without arguments; this one names the photo.
printf '#!/bin/sh\nexec "%s" "%s"\n' "$program" "$photo" >"$work/open-photo"
chmod +x "$work/open-photo"

# Before the analysis: a vectorscope, cb against cr with its graticule
# ("Planes", past the four scales, opens at "Channels"; Up from there comes
# round to "Graticule"). Neither changes the picture in view.
choose_planes() {
  choose_in_view_menu Down Down Down Down Down Right Down Return  # "Chroma (Cb, Cr)"
  choose_in_view_menu Down Down Down Down Down Right Up Return    # "Graticule"
}

start_xvfb
start_program "$work/open-photo"
wait_for_window_settled ""  # the photo drawn
xdotool windowmove --sync "$window" 0 0  # wholly on the screen, which is narrower than the designed place allows
xdotool windowsize --sync "$window" 1000 560
wait_for_window_settled ""

choose_in_view_menu Down Down Down Down Return  # "Log", the fourth scale: a photo's map to read
choose_planes
changed_by click_button Analyse
changed_by choose_in_view_menu Up Return  # "Side by side", the last item
changed_by choose_in_view_menu Up Up Up Up Up Return  # "Fit to window" for both views
import -window "$window" docs/side-by-side.png

# The most crowded of the photo's coloured cells (more than 20 from grey) on
# its cb/cr map, and the cells around it.
read -r cx cy < <("$map_program" --x cb --y cr --counts - "$photo" /dev/null 2>/dev/null | tail -n +2 |
  awk -F, '($1 - 128) ^ 2 + ($2 - 128) ^ 2 > 400' |
  sort -t, -k3 -n | tail -n1 | awk -F, '{print $1, $2}')
x0=$((cx > 12 ? cx - 12 : 0)) y0=$((cy > 12 ? cy - 12 : 0))
x1=$((cx + 12 < 255 ? cx + 12 : 255)) y1=$((cy + 12 < 255 ? cy + 12 : 255))
changed_by choose_in_view_menu Up Up Return  # "Show map", at natural size
changed_by choose_in_view_menu Up Up Up Up Return  # "Natural size"
changed_by shift_drag "$x0" "$y0" "$x1" "$y1"
import -window "$window" docs/cells-lit.png
echo "Saved docs/side-by-side.png and docs/cells-lit.png (cells $x0,$y0 to $x1,$y1)"
