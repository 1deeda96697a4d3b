#!/usr/bin/env bash
# The launcher's command on a real X server, with openbox and without a
# window manager: each bare or damaged file is shown pel for pel as netpbm's
# macptopbm reads it (the lines it gives; white below them where the data
# ends early), with its repairs in the title bar; started plainly, the
# viewer refuses the same files in File > Open.
#   x11_lenient.sh PELORIN SOURCE_DIR DESKTOP_FILE
set -u
pelorin=$1 source=$2 desktop=$3
workdir=$(mktemp -d)
xvfb_pid= wm_pid= viewer_pid=
stop_viewer() {
  [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null && wait "$viewer_pid" 2>/dev/null
  viewer_pid=
}
stop_server() {
  stop_viewer
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  wm_pid= xvfb_pid=
}
trap 'stop_server; rm -rf "$workdir"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The launcher runs "pelorin" from PATH.
mkdir "$workdir/bin"
ln -s "$(readlink -f "$pelorin")" "$workdir/bin/pelorin"
export PATH=$workdir/bin:$PATH XDG_CONFIG_HOME=$workdir/config
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
exec_line=$(sed -n 's/^Exec=//p' "$desktop")

# The files, made by netpbm's writer and cut from the fixtures; the repairs
# each must show, as the title bar gives them.
pictures=$workdir/pictures
mkdir "$pictures"
tail -c +129 "$source/samples/harbour.mac" >"$pictures/harbour.pntg"
macptopbm "$source/samples/cafe.mac" 2>/dev/null | pbmtomacp >"$pictures/from pbmtomacp.pntg"
cp "$source/tests/fixtures/bad/packed-across-lines.mac" "$source/tests/fixtures/bad/data-cut-short.mac" "$pictures/"
# Cut where a packet ends at a line's end, so that netpbm, which drops a line
# it cannot finish, gives as many lines as the viewer shows.
tail -c +129 "$source/tests/fixtures/bad/packed-across-lines.mac" | head -c 4026 >"$pictures/-all three.pntg"
# A name with control characters, which the title bar shows escaped.
controls=$'tab\tand\x1b[7m.pntg'
tail -c +129 "$source/samples/harbour.mac" >"$pictures/$controls"
bare="no MacBinary header; read as a bare MacPaint document"
declare -A repairs=(
  [harbour.pntg]="$bare"
  [from pbmtomacp.pntg]="$bare"
  [packed-across-lines.mac]="packed runs cross line ends on 718 lines; read as one stream"
  [data-cut-short.mac]="the data ends early, in line 361; the picture is white from there on"
  [-all three.pntg]="$bare — packed runs cross line ends on 350 lines; read as one stream — the data ends early, in line 352; the picture is white from there on"
  [$controls]="$bare"
)
# As xprop prints it, which doubles a backslash.
declare -A shown=([$controls]='tab\\x09and\\x1B[7m.pntg')

start_server() {   # with_wm: 1 for openbox
  mkfifo "$workdir/display.$1"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display.$1" 2>"$workdir/xvfb.log" &
  xvfb_pid=$!
  local display
  read -r -t 20 display <"$workdir/display.$1" || { fail "Xvfb did not start: $(cat "$workdir/xvfb.log")"; return 1; }
  export DISPLAY=:$display
  if [ "$1" = 1 ]; then
    openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 1 200); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
      sleep 0.05
    done
    fail "openbox did not start: $(cat "$workdir/openbox.log")"
    return 1
  fi
}

# The viewer's window, once it is up (its own X window, not the frame
# openbox puts around it).
window_of_viewer() {
  timeout 20 xdotool search --sync --onlyvisible --pid "$viewer_pid" 2>/dev/null | head -n 1
}

title_of() { xprop -id "$1" -notype _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'; }

# Exits 0 when the PPM on standard input shows the picture of the PBM file
# pel for pel somewhere near its top left corner, in black on one other
# colour; else says why not.
cat >"$workdir/compare.py" <<'EOF'
import sys

def read_pnm(data):
    fields, pos = [], 0
    while len(fields) < (3 if data[:2] == b"P4" else 4):
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    return fields, data[pos + 1:]

shot, pixels = read_pnm(sys.stdin.buffer.read())
if shot[0] != b"P6" or shot[3] != b"255":
    sys.exit("the capture is not an 8-bit PPM")
width, height = int(shot[1]), int(shot[2])
fields, bits = read_pnm(open(sys.argv[1], "rb").read())
rows = len(bits) // 72
black = b"\0\0\0"
set_bits = []   # per row: which of the 576 pels are black
for y in range(720):
    row = bits[y * 72:(y + 1) * 72] if y < rows else bytes(72)
    set_bits.append([(row[x // 8] >> (7 - x % 8)) & 1 for x in range(576)])
expected = {}   # rows as the capture must hold them, per background colour
def expected_row(y, background):
    key = (y, background)
    if key not in expected:
        expected[key] = b"".join(black if b else background for b in set_bits[y])
    return expected[key]
def capture_row(x, y):
    k = 3 * (y * width + x)
    return pixels[k:k + 3 * 576]
best = "the window is smaller than the picture (%d x %d)" % (width, height)
deepest = -1
for dy in range(0, min(120, height - 720 + 1)):
    for dx in range(0, min(8, width - 576 + 1)):
        # The background is the colour of the first clear pel, never black.
        first = next((y, x) for y in range(720) for x in range(576) if not set_bits[y][x])
        k = 3 * ((first[0] + dy) * width + first[1] + dx)
        background = pixels[k:k + 3]
        if background == black:
            continue
        # A few rows first, to pass over the wrong places quickly.
        if any(capture_row(dx, y + dy) != expected_row(y, background) for y in range(first[0], 720, 48)):
            continue
        for y in range(720):
            if capture_row(dx, y + dy) != expected_row(y, background):
                break
        else:
            sys.exit(0)
        if y > deepest:
            deepest = y
            best = "from (%d, %d), picture row %d differs" % (dx, dy, y)
sys.exit(best)
EOF
compare_window() {   # window pbm
  xwd -silent -id "$1" | xwdtopnm 2>/dev/null | python3 "$workdir/compare.py" "$2"
}

run_lenient() {   # label
  local label=$1 path name expected title window why=
  for path in "$pictures"/*; do
    name=$(basename "$path")
    expected="${shown[$name]:-$name} — ${repairs[$name]}"
    macptopbm "$path" >"$workdir/expected.pbm" 2>/dev/null
    command=${exec_line//%f/\"$path\"}
    (cd "$workdir" && eval "exec $command") &
    viewer_pid=$!
    window=$(window_of_viewer)
    if [ -z "$window" ]; then
      fail "$label: $name: no window of the viewer appeared"
      stop_viewer
      continue
    fi
    # Large enough for the whole picture: the scroll bars stay disabled.
    xdotool windowsize "$window" 640 840
    local until=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$until" ]; do
      title=$(title_of "$window")
      why=$(compare_window "$window" "$workdir/expected.pbm" 2>&1) && [ "$title" = "$expected" ] && break
      sleep 0.2
    done
    if [ "$title" != "$expected" ]; then
      fail "$label: $name: the title is '$title', not '$expected'"
    elif [ -n "$why" ]; then
      fail "$label: $name: not netpbm's picture: $why"
    else
      echo "ok: $label: $name shown as netpbm reads it, titled '$title'"
    fi
    stop_viewer
  done
}

# Started with no arguments, File > Open refuses the file: a message box
# comes up. why is left empty when it does, else says what went wrong.
refused_in_open() {   # path
  local path=$1 window dialog box
  why=
  pelorin &
  viewer_pid=$!
  window=$(window_of_viewer)
  [ -n "$window" ] || { why="no window"; return; }
  for _ in $(seq 1 100); do
    xdotool windowfocus "$window" 2>/dev/null
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && break
    sleep 0.05
  done
  xdotool key alt+f o
  dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Open$' 2>/dev/null | head -n 1)
  [ -n "$dialog" ] || { why="no file dialog"; return; }
  xdotool type --delay 5 -- "$path"
  xdotool key Return
  for _ in $(seq 1 100); do
    box=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -n 1)
    [ -n "$box" ] && return
    sleep 0.1
  done
  why="no message box"
}

run_strict() {   # label
  local label=$1 path name why
  for path in "$pictures"/*; do
    name=$(basename "$path")
    # A tab cannot be typed into a file name field.
    [ "$name" = "$controls" ] && continue
    refused_in_open "$path"
    stop_viewer
    # On a loaded machine the file dialog has been seen mapped and never
    # painted, taking no keys: one more try before calling it a failure.
    if [ -n "$why" ]; then
      echo "note: $label: $name: $why; trying again" >&2
      refused_in_open "$path"
      stop_viewer
    fi
    if [ -n "$why" ]; then
      fail "$label: $name: $why"
    else
      echo "ok: $label: $name refused in File > Open"
    fi
  done
}

for with_wm in 1 0; do
  label=$([ "$with_wm" = 1 ] && echo openbox || echo "no window manager")
  start_server "$with_wm" || continue
  run_lenient "$label"
  run_strict "$label"
  stop_server
done
exit $((failures > 0))
