#!/usr/bin/env bash
# Takes the README's picture of the view's menu on a private X server: the
# photo opened from the command line, analysed on the "Log" scale chosen in
# the menu, and the menu open again over its map (docs/map-menu.png).
# Usage: scripts/scale-menu-screenshot.sh [PROGRAM] (default: an optimised build).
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
photo=$PWD/docs/photo.jpg
mkdir -p docs

fail() { echo "$*" >&2; exit 1; }
source scripts/x-session.sh

# start_program runs a program without arguments; this one names the photo.
printf '#!/bin/sh\nexec "%s" "%s"\n' "$program" "$photo" >"$work/open-photo"
chmod +x "$work/open-photo"

start_xvfb
start_program "$work/open-photo"
wait_for_window_settled ""  # the photo drawn

choose_in_view_menu Down Down Down Down Return  # from the top: "Log", the fourth scale

before=$(window_picture)
click_button Analyse
wait_for_window_settled "$before"  # the log-scale map drawn

open_view_menu "300 140"  # beside the map, which stays in sight
screen_settled() { [ "$(import -window root rgb:- 2>/dev/null | md5sum)" = "$(import -window root rgb:- 2>/dev/null | md5sum)" ]; }
wait_for 10 screen_settled || fail "the screen did not settle with the menu open"
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage docs/map-menu.png
echo "Saved docs/map-menu.png"
