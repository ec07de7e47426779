#!/usr/bin/env bash
# Builds the libFuzzer harness with clang and fuzzes the BMP reader, converter
# and writer for the given number of seconds (default 1800) on one core.
# New inputs go to fuzz-corpus/; a finding is written to fuzz-corpus/ too as
# crash-*, to be added to tests/data/fuzz-seeds/ with its fix.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCHROMAXIS_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build/fuzz -j2 --target BmpFuzz
mkdir -p fuzz-corpus
seeds=(tests/data/fuzz-seeds)
[ -d ../shared/bmpsuite-g ] && seeds+=(../shared/bmpsuite-g)
exec build/fuzz/fuzz/BmpFuzz -max_total_time="${1:-1800}" -timeout=10 -print_final_stats=1 \
  -artifact_prefix=fuzz-corpus/ fuzz-corpus "${seeds[@]}"
