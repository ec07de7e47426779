#!/usr/bin/env bash
# Builds a libFuzzer harness with clang and fuzzes it for the given number of
# seconds (default 1800) on one core: bmp (the default; the BMP reader,
# converter and writer), png (the PNG reader and writer), jpeg (the JPEG
# reader), tiff (the TIFF reader), webp (the WebP reader) or picture (the one
# reader of every format, as a file and as a stream), as in: scripts/fuzz.sh 1800 png
# New inputs go to fuzz-corpus/ (fuzz-corpus-png/, -jpeg/, -tiff/, -webp/); a finding
# is written there too as crash-*, to be added to the matching
# tests/data/fuzz-seeds*/ folder with its fix.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCHROMAXIS_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
format="${2:-bmp}"
limits=()
case "$format" in
  # The reader takes pictures of up to 2^30 pixels, whose raster can take
  # 4 GiB of address space (few of its pages are ever touched), past
  # libFuzzer's default limit on one allocation.
  bmp) target=BmpFuzz corpus=fuzz-corpus seeds=(tests/data/fuzz-seeds) limits=(-malloc_limit_mb=4200)
       [ -d ../shared/bmpsuite-g ] && seeds+=(../shared/bmpsuite-g) ;;
  png) target=PngFuzz corpus=fuzz-corpus-png seeds=(tests/data/fuzz-seeds-png) ;;
  jpeg) target=JpegFuzz corpus=fuzz-corpus-jpeg seeds=(tests/data/fuzz-seeds-jpeg) ;;
  tiff) target=TiffFuzz corpus=fuzz-corpus-tiff seeds=(tests/data/fuzz-seeds-tiff) ;;
  webp) target=WebpFuzz corpus=fuzz-corpus-webp seeds=(tests/data/fuzz-seeds-webp) ;;
  # Every format through the one reader, as a file and as a stream.
  picture) target=PictureFuzz corpus=fuzz-corpus-picture
           seeds=(tests/data/fuzz-seeds tests/data/fuzz-seeds-png tests/data/fuzz-seeds-jpeg tests/data/fuzz-seeds-tiff tests/data/fuzz-seeds-webp
                 tests/data/fuzz-seeds-pnm) ;;
  *) echo "usage: $0 [SECONDS] [bmp|png|jpeg|tiff|webp|picture]" >&2; exit 2 ;;
esac
cmake --build build/fuzz -j2 --target "$target"
mkdir -p "$corpus"
exec "build/fuzz/fuzz/$target" -max_total_time="${1:-1800}" -timeout=10 -print_final_stats=1 "${limits[@]}" \
  -artifact_prefix="$corpus/" "$corpus" "${seeds[@]}"
