# Sourced by ./run and ./test: compiles through ccache, keyed on paths
# relative to this checkout, so a fresh clone of sources built before (in any
# folder) compiles only what differs. Sets COMPILER_CACHE to the CMake
# options that use it.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
COMPILER_CACHE=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
