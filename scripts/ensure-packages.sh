# Sourced by ./run and ./test: installs the Debian packages named in its
# arguments that are not installed yet, as root or through sudo. Where
# neither is possible it prints the one apt-get line to run and stops.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      sudo=(sudo)
    else
      echo "Missing packages. Run: sudo apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    { echo "apt-get failed; run: sudo apt-get install -y ${missing[*]}" >&2; exit 1; }
}

# What building the program needs (help2man writes the man pages from --help;
# pybind11 and Python's headers the chromaxis Python module; ccache keeps
# what was compiled for the next build).
BUILD_PACKAGES=(g++ ccache cmake ninja-build qt6-base-dev libgl-dev fonts-ipafont-gothic help2man libcli11-dev libspng-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev pybind11-dev python3-dev)
# What the tests use on top: GoogleTest, the X server and tools that drive the
# real program, a window manager that frames it (openbox), and the validators
# of the desktop entry and AppStream file; GNU parallel and NumPy for the
# recipes that merge counts; pytest, Dask and Dask's distributed scheduler for
# the Python module's tests.
TEST_PACKAGES=(libgtest-dev xvfb xauth xdotool x11-utils libx11-dev openbox desktop-file-utils appstream parallel python3-numpy python3-pytest python3-dask python3-distributed)
# The libFuzzer campaign (scripts/fuzz.sh) and the benchmarks (CHROMAXIS_BENCH).
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
BENCH_PACKAGES=(libbenchmark-dev ffmpeg)
# Making and checking the Debian package: dpkg-shlibdeps finds its dependencies.
PACKAGE_PACKAGES=(dpkg-dev lintian)
