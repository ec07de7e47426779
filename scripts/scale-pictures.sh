#!/usr/bin/env bash
# Makes the README's pictures of chromaxis-map's scales: a photo-like picture
# (docs/photo.jpg, ImageMagick's plasma, as the window's pictures use) and its
# default map clipped at 255 and on the log scale, its vectorscope (cb against
# cr) and hue-saturation map with their graticules, and prints its --stats line.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" imagemagick
source scripts/release-build.sh
build_release --target chromaxis-map >/dev/null
map=build/release/app/chromaxis-map

convert -seed 11 -size 640x400 plasma:fractal -blur 0x10 -quality 90 docs/photo.jpg
"$map" docs/photo.jpg docs/map-clip.png 2>/dev/null
"$map" --scale log --stats docs/photo.jpg docs/map-log.png 2>/dev/null
"$map" --x cb --y cr --z green --scale log --graticule docs/photo.jpg docs/map-vectorscope.png 2>/dev/null
"$map" --x hue --y saturation --z green --scale log --graticule docs/photo.jpg docs/map-hue-saturation.png 2>/dev/null
