# Sourced by the scripts and tests that drive the real program: a work
# folder, a private X server, the program's window, and clean-up of all
# three on exit. Callers define fail() before calling these.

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

# Xvfb picks a free display number and writes it to the file; at 96 dpi the
# window has exactly its designed layout.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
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

# The buttons' centres on the panel at the window's top-left:
# "Load" 16, 8, "Save" 16, 42 and "Analyse" 99, 74, each 75 x 25.
click_button() {
  case $1 in
    Load) xdotool mousemove --window "$window" 53 20 click 1 ;;
    Save) xdotool mousemove --window "$window" 53 54 click 1 ;;
    Analyse) xdotool mousemove --window "$window" 136 86 click 1 ;;
    *) fail "no button $1" ;;
  esac
}

# Waits for a file dialog of the program other than the main window, types
# the path into its name field, which has the focus, and confirms.
answer_dialog() {
  local dialog=
  for _ in $(seq 100); do
    dialog=$(xdotool search --onlyvisible --pid "$app_pid" --name '.' 2>/dev/null | grep -vx "$window" | head -n1)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "no dialog appeared within 10 s after clicking $2"
  # --sync can wait for ever on a focus change that has already happened.
  timeout 10 xdotool windowfocus --sync "$dialog"
  local focused=
  for _ in $(seq 100); do
    focused=$(xdotool getwindowfocus 2>/dev/null)
    [ "$focused" = "$dialog" ] && break
    sleep 0.1
  done
  [ "$focused" = "$dialog" ] || fail "the dialog of $2 did not take the focus within 10 s"
  xdotool type --delay 5 "$1"
  xdotool key Return
  for _ in $(seq 100); do
    xdotool search --onlyvisible --pid "$app_pid" --name '.' 2>/dev/null | grep -qx "$dialog" || return 0
    sleep 0.1
  done
  fail "the dialog of $2 was still open 10 s after confirming $1"
}

# Asks the window to close as a window manager would, and returns the
# program's exit code once it has ended.
close_program() {
  local send_close=$1
  "$send_close" "$window" || fail "could not send the close request"
  for _ in $(seq 200); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app_pid" 2>/dev/null && fail "the program was still running 20 s after its window was closed"
  wait "$app_pid"
  local status=$?
  app_pid=
  return "$status"
}
