# Sourced by the scripts and tests that drive the real program: a work
# folder, a private X server, the program's window, and clean-up of all
# three on exit. Callers define fail() before calling these.

x_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
xvfb_pid=
app_pid=
window=
x_session_cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap x_session_cleanup EXIT

# wait_for SECONDS COMMAND...: runs the command until it succeeds, for at most
# SECONDS; fails (returns 1) if it never did.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# Xvfb picks a free display number and writes it to the file; at 96 dpi the
# window has exactly its designed layout. The screen is 1600x1200 unless a
# size such as 1024x768 is given.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1:-1600x1200}x24" -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 10 test -s "$work/display" || fail "Xvfb did not start within 10 s: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# Starts the program in the work folder (where its dialogs open first), with
# the user's configuration folder there too, so a caller can check that the
# program left it alone, and waits for its window.
start_program() {
  (cd "$work" && XDG_CONFIG_HOME="$work/config" exec "$1") >"$work/app.log" 2>&1 &
  app_pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Chromaplot$' | head -n1)
  [ -n "$window" ] || fail "no window titled Chromaplot appeared within 20 s; program output: $(cat "$work/app.log")"
}

# Clicks the button with this caption where the form description puts it.
click_button() {
  local centre
  centre=$(python3 "$x_scripts/form-button-centre.py" "$x_scripts/../Mainform.ui" "$1") ||
    fail "no button \"$1\" in Mainform.ui"
  # shellcheck disable=SC2086 # "X Y" is two arguments
  xdotool mousemove --window "$window" $centre click 1
}

# Waits for a file dialog of the program other than the main window, types
# the path into its name field, which has the focus, and confirms.
answer_dialog() {
  local dialog=
  other_window() {
    dialog=$(xdotool search --onlyvisible --pid "$app_pid" --name '.' 2>/dev/null | grep -vx "$window" | head -n1)
    [ -n "$dialog" ]
  }
  wait_for 10 other_window || fail "no dialog appeared within 10 s after clicking $2"
  # --sync can wait for ever on a focus change that has already happened.
  timeout 10 xdotool windowfocus --sync "$dialog"
  has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ]; }
  wait_for 10 has_focus || fail "the dialog of $2 did not take the focus within 10 s"
  xdotool type --delay 5 "$1"
  xdotool key Return
  dialog_gone() { ! xdotool search --onlyvisible --pid "$app_pid" --name '.' 2>/dev/null | grep -qx "$dialog"; }
  wait_for 10 dialog_gone || fail "the dialog of $2 was still open 10 s after confirming $1"
}

# The tests' own X helper (tests/gui/XWindow.cpp), where a caller has one.
x_window=

# A checksum of what the window shows now: through the X helper where there
# is one, else through ImageMagick.
window_picture() {
  if [ -n "$x_window" ]; then
    "$x_window" digest "$window" 2>/dev/null
  else
    import -window "$window" rgb:- 2>/dev/null | md5sum
  fi
}

# Waits until the window shows something other than BEFORE (a checksum from
# window_picture, or "" for anything) and holds still across two looks.
wait_for_window_settled() {
  local before=$1 last= now=
  settled() {
    now=$(window_picture)
    [ "$now" != "$before" ] && [ "$now" = "$last" ] && return 0
    last=$now
    return 1
  }
  wait_for 20 settled || fail "the window did not settle within 20 s"
}

# The view's top-left pixel in the window: below the panel of 104 pixels,
# inside the view's sunken frame of 2.
at_view() { echo $((2 + $1)) $((106 + $2)); }

# Runs COMMAND... and waits until the window shows something else and holds still.
changed_by() {
  local before
  before=$(window_picture)
  "$@"
  wait_for_window_settled "$before"
}

# A Shift-drag across the view from X0 Y0 to X1 Y1.
shift_drag() {
  # shellcheck disable=SC2046 # "X Y" is two arguments
  xdotool mousemove --window "$window" $(at_view "$1" "$2") keydown shift mousedown 1
  # shellcheck disable=SC2046
  xdotool mousemove --window "$window" $(at_view "$3" "$4") mousemove --window "$window" $(at_view "$3" "$4")
  xdotool mouseup 1 keyup shift
}

# Opens the view's menu, a window of its own, by a right click at POINT ("X
# Y" in the window; a spot near the view's top unless given), and leaves it
# open; its window is then in view_menu. A click that comes while the last
# menu is still closing opens none, so it clicks again.
view_menu=
open_view_menu() {
  local point=${1:-$(at_view 300 20)} tries=0
  menu_shown() {
    view_menu=$(xdotool search --onlyvisible --pid "$app_pid" --class '.' 2>/dev/null | grep -vx "$window" | head -n1)
    [ -n "$view_menu" ]
  }
  # shellcheck disable=SC2086 # "X Y" is two arguments
  until xdotool mousemove --window "$window" $point click 3 && wait_for 2 menu_shown; do
    tries=$((tries + 1))
    [ "$tries" -lt 5 ] || fail "the view's menu did not open within 10 s"
  done
}

# Opens the view's menu, presses KEYS... in it and waits until it and any
# menu it opened have closed.
choose_in_view_menu() {
  open_view_menu
  xdotool key "$@"
  menus_gone() { [ -z "$(xdotool search --onlyvisible --pid "$app_pid" --class '.' 2>/dev/null | grep -vx "$window")" ]; }
  wait_for 10 menus_gone || fail "the menu stayed open after keys $*"
}

# Asks the window to close as a window manager would (through the X helper),
# and returns the program's exit code once it has ended.
close_program() {
  "$x_window" close "$window" || fail "could not send the close request"
  program_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
  wait_for 20 program_ended || fail "the program was still running 20 s after its window was closed"
  wait "$app_pid"
  local status=$?
  app_pid=
  return "$status"
}

# The end of a typical use: with a picture shown, clicks "Analyse", waits for
# the map, clicks "Save" and saves to OUTPUT, then closes the window; fails
# unless the program ends with exit code 0. The file is checked afterwards
# by the caller, once no write can still be under way.
analyse_save_and_close() {
  local before
  before=$(window_picture)
  click_button Analyse
  wait_for_window_settled "$before"  # the map shown
  click_button Save
  answer_dialog "$1" '"Save"'
  close_program
  local status=$?
  [ "$status" -eq 0 ] || fail "expected exit code 0, got $status; output: $(cat "$work/app.log")"
}
