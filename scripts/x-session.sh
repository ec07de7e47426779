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
