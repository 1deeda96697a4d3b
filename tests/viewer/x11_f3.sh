#!/usr/bin/env bash
# Starts the viewer on a virtual X server of its own, presses F3 with a real
# key event (XTEST) once its window is up, and expects it to exit with 0.
set -u
pelorin=$1
workdir=$(mktemp -d)
xvfb_pid=
viewer_pid=
cleanup() {
  [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Xvfb picks a free display and writes its number to the pipe.
mkfifo "$workdir/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
read -r -t 20 display <"$workdir/display" || fail "Xvfb did not start: $(cat "$workdir/xvfb.log")"
export DISPLAY=:$display
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

"$pelorin" &
viewer_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$viewer_pid" 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "no window of the viewer appeared"

# No window manager here: give the frame the focus ourselves, then wait
# until X reports it focused before pressing the key.
for _ in $(seq 1 200); do
  xdotool windowfocus "$window" 2>/dev/null
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && break
  sleep 0.05
done
[ "$(xdotool getwindowfocus)" = "$window" ] || fail "the viewer's window did not get the focus"
xdotool key F3

for _ in $(seq 1 200); do
  kill -0 "$viewer_pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$viewer_pid" 2>/dev/null && fail "the viewer did not end on F3"
wait "$viewer_pid"
status=$?
viewer_pid=
[ "$status" -eq 0 ] || fail "the viewer exited with status $status"
echo "PASS: F3 ended the viewer with status 0"
