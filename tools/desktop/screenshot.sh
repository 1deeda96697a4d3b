#!/usr/bin/env bash
# Makes the screenshot that the AppStream metainfo shows: the viewer on a
# virtual X server with a window manager, showing the whole of a sample.
#   screenshot.sh PELORIN SAMPLE.mac OUT.png
set -eu
pelorin=$1 sample=$2 out=$3
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
read -r -t 20 display <"$work/display"
export DISPLAY=:$display
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
openbox >/dev/null 2>&1 &
pids+=($!)
# A window mapped while the window manager starts up can stay unmanaged.
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
"$pelorin" "$sample" &
pids+=($!)
window=
for _ in $(seq 1 200); do
  window=$(xdotool search --onlyvisible --class pelorin 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no window of the viewer appeared" >&2; exit 1; }

# The client exactly as large as the picture: 576 x 720 pels, plus the menu
# bar and the scroll bars around it.
xdotool windowsize --sync "$window" 592 756
sleep 1
import -window "$window" "$work/shot.png"
# A one-bit picture on grey window parts: a palette keeps the file small.
pngtopnm "$work/shot.png" | pnmquant 16 2>/dev/null | pnmtopng -compression 9 >"$out"
