#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, through Qt's xcb platform:
#   on-xvfb.sh COMMAND [ARGS...]
# Xvfb picks a free display number and reports it; the server is stopped
# when the command ends, and the command's status is returned.
set -u
if ! command -v Xvfb >/dev/null; then
  echo "on-xvfb.sh: Xvfb is not installed (Debian package xvfb)" >&2
  exit 1
fi
displayfile=$(mktemp)
trap 'rm -f "$displayfile"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
server=$!
for _ in $(seq 100); do
  [ -s "$displayfile" ] && break
  kill -0 "$server" 2>/dev/null || { echo "on-xvfb.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
if [ ! -s "$displayfile" ]; then
  echo "on-xvfb.sh: Xvfb gave no display number" >&2
  kill "$server"
  exit 1
fi
DISPLAY=":$(head -n1 "$displayfile")" QT_QPA_PLATFORM=xcb "$@"
status=$?
kill "$server"
wait "$server" 2>/dev/null
exit $status
