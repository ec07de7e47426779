#!/usr/bin/env bash
# Builds the optimised program, opens its window on a private X server and
# saves a picture of the window. Usage: scripts/screenshot.sh [OUTPUT.png]
# (default docs/mainwindow.png).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth xdotool imagemagick

output=${1:-docs/mainwindow.png}
mkdir -p "$(dirname "$output")"
source scripts/release-build.sh
build_release -j2 >/dev/null

fail() { echo "$*" >&2; exit 1; }
source scripts/x-session.sh
start_xvfb
start_program "$PWD/build/release/app/chromaxis"
wait_for_window_settled ""  # the first paint done
import -window "$window" "$output"
echo "Saved $output"
