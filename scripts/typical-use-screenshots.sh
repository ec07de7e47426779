#!/usr/bin/env bash
# Builds the optimised program and takes the README's pictures of the typical
# use on a private X server: the window after loading a picture
# (docs/loaded.png) and after "Analyse" (docs/map.png). The picture is a
# blurred plasma cloud that ImageMagick draws from a fixed seed; blurred, its
# colours crowd together enough to make the map bright.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth xdotool imagemagick

source scripts/release-build.sh
build_release -j2 >/dev/null
program=$PWD/build/release/app/chromaxis
mkdir -p docs

fail() { echo "$*" >&2; exit 1; }
source scripts/x-session.sh

convert -seed 11 -size 640x400 plasma:fractal -blur 0x10 BMP3:"$work/plasma.bmp"

start_xvfb
start_program "$program"

wait_for_window_settled ""
before=$(window_picture)
click_button Load
answer_dialog "$work/plasma.bmp" '"Load"'
wait_for_window_settled "$before"  # the picture drawn
import -window "$window" docs/loaded.png

before=$(window_picture)
click_button Analyse
wait_for_window_settled "$before"  # the map drawn
import -window "$window" docs/map.png
echo "Saved docs/loaded.png and docs/map.png"
