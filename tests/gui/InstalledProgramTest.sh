#!/usr/bin/env bash
# The program as a user gets it: installed with cmake --install into a
# temporary prefix, started as the desktop entry starts it (its Exec line,
# with a file for %f), found by the window class the entry names, then
# "Analyse" and "Save" clicked and the window closed. The saved map must be
# byte for byte the one the installed chromaxis-map makes of the same file.
# Usage: InstalledProgramTest.sh BUILD-DIR X-WINDOW-HELPER
set -uo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
source "$here/../../scripts/x-session.sh"
x_window=$2
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

prefix="$work/prefix"
timeout 60 cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/install.log")"

entry=$(ls "$prefix"/share/applications/*.desktop 2>/dev/null | head -n1)
[ -n "$entry" ] || fail "no desktop entry was installed"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ "$exec_line" = "chromaxis %f" ] || fail "expected Exec=chromaxis %f, got Exec=$exec_line"
[ -x "$prefix/bin/chromaxis" ] && [ -x "$prefix/bin/chromaxis-map" ] || fail "the programs were not installed in $prefix/bin"

# A 4 x 2 picture of a few colours, some repeated, bottom row first, each row 12 bytes.
picture="$work/picture with spaces.bmp"
{
  printf 'BM\x4e\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00'
  printf '\x04\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00'
  printf '\x18\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  printf '\x0a\x14\x1e\x0a\x14\x1e\xc8\x64\x00\xff\xff\xff'
  printf '\x0a\x14\x28\x0a\x14\x1e\x00\x00\x00\x0a\x14\x1e'
} >"$picture"
timeout 30 "$prefix/bin/chromaxis-map" "$picture" "$work/expected.bmp" >"$work/map.log" 2>&1 ||
  fail "chromaxis-map could not map the picture: $(cat "$work/map.log")"

start_xvfb
# As the desktop starts it: the installed program on PATH, the file for %f.
(cd "$work" && XDG_CONFIG_HOME="$work/config" PATH="$prefix/bin:$PATH" exec ${exec_line%% *} "$picture") >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --class "^$wm_class\$" | head -n1)
[ -n "$window" ] || fail "no window of class $wm_class appeared within 20 s; program output: $(cat "$work/app.log")"
[ "$(xdotool getwindowname "$window")" = "Chromaplot" ] || fail "the window is not titled Chromaplot"

wait_for_window_settled ""  # the picture shown
analyse_save_and_close "$work/map.bmp"
[ -f "$work/map.bmp" ] || fail "no map was saved; program output: $(cat "$work/app.log")"
cmp "$work/expected.bmp" "$work/map.bmp" || fail "the saved map differs from chromaxis-map's (first difference above)"
grep -q 'chromaxis:' "$work/app.log" && fail "the program reported a problem: $(cat "$work/app.log")"
echo "installed program: opened the file it was given, saved the same map as chromaxis-map, exit code 0"
