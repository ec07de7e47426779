# Sourced by ./run and the scripts that take the README's pictures: the one
# optimised build, in build/release, through the compiler cache. Arguments
# go to cmake --build (targets, -j).
source "$(dirname "${BASH_SOURCE[0]}")/compiler-cache.sh"
build_release() {
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${COMPILER_CACHE[@]}" >/dev/null
  cmake --build build/release "$@"
}
