#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, through Qt's xcb platform:
#   on-xvfb.sh [--openbox] COMMAND [ARGS...]
# Xvfb picks a free display number and reports it; with --openbox a real
# window manager runs on it too, ready before the command starts. The server
# is stopped when the command ends, and the command's status is returned.
set -u
wm=
if [ "${1:-}" = --openbox ]; then
  wm=openbox
  shift
fi
for program in Xvfb ${wm:+openbox xprop}; do
  if ! command -v "$program" >/dev/null; then
    echo "on-xvfb.sh: $program is not installed (see scripts/deps.sh)" >&2
    exit 1
  fi
done
scratch=$(mktemp -d)
displayfile=$scratch/display
server=
manager=
cleanup() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
server=$!
for _ in $(seq 100); do
  [ -s "$displayfile" ] && break
  kill -0 "$server" 2>/dev/null || { echo "on-xvfb.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
if [ ! -s "$displayfile" ]; then
  echo "on-xvfb.sh: Xvfb gave no display number" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$displayfile")"
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
if [ -n "$wm" ]; then
  # Its own configuration, not the user's; ready once it names itself on the
  # root window. On a busy machine it may give up at its start: tried again.
  for attempt in 1 2 3; do
    HOME=$scratch XDG_CONFIG_HOME=$scratch/config openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
    manager=$!
    for _ in $(seq 200); do
      wm_up && break
      kill -0 "$manager" 2>/dev/null || break
      sleep 0.05
    done
    wm_up && break
    kill "$manager" 2>/dev/null
    manager=
  done
  if ! wm_up; then
    echo "on-xvfb.sh: openbox did not start: $(cat "$scratch/openbox.log")" >&2
    exit 1
  fi
fi
# Tests that read the window manager's frame learn from this that one runs.
[ -n "$wm" ] && export PELORIN_TEST_WINDOW_MANAGER=$wm
QT_QPA_PLATFORM=xcb "$@"
exit $?
