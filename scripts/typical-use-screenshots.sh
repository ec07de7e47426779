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

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHROMAXIS_TESTS=OFF >/dev/null
cmake --build build/release -j2 >/dev/null
program=$PWD/build/release/app/chromaxis
mkdir -p docs

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

convert -seed 11 -size 640x400 plasma:fractal -blur 0x10 BMP3:"$work/plasma.bmp"

Xvfb -displayfd 3 -screen 0 1600x1200x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

(cd "$work" && exec "$program") 2>/dev/null &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Chromaplot$' | head -n1)
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }

# "Load" at 16, 8 on the panel; its dialog takes the typed path.
xdotool mousemove --window "$window" 53 20 click 1
sleep 1
dialog=$(xdotool search --onlyvisible --pid "$app_pid" --name '.' | grep -vx "$window" | head -n1)
xdotool windowfocus --sync "$dialog"
sleep 0.3
xdotool type --delay 5 "$work/plasma.bmp"
xdotool key Return
sleep 1
import -window "$window" docs/loaded.png

# "Analyse" at 99, 74.
xdotool mousemove --window "$window" 136 86 click 1
sleep 1
import -window "$window" docs/map.png
echo "Saved docs/loaded.png and docs/map.png"
