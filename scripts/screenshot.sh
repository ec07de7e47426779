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
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHROMAXIS_TESTS=OFF >/dev/null
cmake --build build/release -j2 >/dev/null

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1600x1200x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

build/release/app/chromaxis 2>/dev/null &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Chromaplot$' | head -n1)
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 0.5  # let the first paint finish
import -window "$window" "$output"
echo "Saved $output"
