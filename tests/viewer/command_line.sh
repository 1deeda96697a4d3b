#!/usr/bin/env bash
# The viewer's command line, run as a user runs it: --help, --version and
# mistakes answered without a window system, and a display that cannot be
# reached told in one line.
#   command_line.sh PELORIN VERSION
set -u
pelorin=$1 version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A display number that nothing serves.
unserved=59999
while [ -e "/tmp/.X11-unix/X$unserved" ]; do unserved=$((unserved - 1)); done

# case NAME STATUS STDOUT-PATTERN STDERR (exact, empty for none) ENV... -- ARGS...
# Every case runs with no display and no platform chosen, unless its ENV
# gives one.
case_() {
  local name=$1 status=$2 out_pattern=$3 err_expected=$4; shift 4
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${envs[@]}" \
    timeout 20 "$pelorin" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
  local got=$?
  local why=
  [ "$got" -eq "$status" ] || why="status $got, not $status"
  if [ -n "$out_pattern" ]; then
    grep -Eq -- "$out_pattern" "$scratch/out" || why="$why; standard output: $(cat "$scratch/out")"
  elif [ -s "$scratch/out" ]; then
    why="$why; unexpected standard output: $(cat "$scratch/out")"
  fi
  [ "$(cat "$scratch/err")" = "$err_expected" ] || why="$why; standard error: $(cat "$scratch/err")"
  if [ -n "$why" ]; then
    echo "FAIL: $name: ${why#; }" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

usage='^Usage: pelorin \[--lenient\] \[FILE\]$'
case_ "--help" 0 "$usage" "" -- --help
case_ "-h, after a file" 0 "$usage" "" -- picture.mac -h
case_ "--version" 0 "^pelorin \\(Pelorin\\) $version\$" "" -- --version
case_ "-V" 0 "^pelorin \\(Pelorin\\) $version\$" "" -- -V
case_ "an unknown long option" 2 "" "pelorin: unknown option '--zoom' (see pelorin --help)" -- --zoom=2 a.mac
case_ "an unknown short option" 2 "" "pelorin: unknown option '-x' (see pelorin --help)" -- -x
case_ "a value for --help" 2 "" "pelorin: option '--help' takes no value (see pelorin --help)" -- --help=all
case_ "two files" 2 "" "pelorin: one file at a time (see pelorin --help)" -- a.mac b.mac
case_ "two files, --lenient" 2 "" "pelorin: one file at a time (see pelorin --help)" -- --lenient a.mac b.mac
case_ "a value for --lenient" 2 "" "pelorin: option '--lenient' takes no value (see pelorin --help)" -- --lenient=yes
case_ "--lenient, no display set" 1 "" \
  "pelorin: cannot open a display: could not connect to display (DISPLAY is not set)" -- --lenient a.mac
case_ "no display set" 1 "" "pelorin: cannot open a display: could not connect to display (DISPLAY is not set)" --
case_ "no display set, with a file" 1 "" \
  "pelorin: cannot open a display: could not connect to display (DISPLAY is not set)" -- a.mac
case_ "a display nobody serves" 1 "" "pelorin: cannot open a display: could not connect to display :$unserved" \
  DISPLAY=:$unserved --
case_ "a platform that is not there" 1 "" \
  "pelorin: cannot open a display: Could not find the Qt platform plugin \"nowhere\" in \"\"" \
  QT_QPA_PLATFORM=nowhere --

[ "$failures" -eq 0 ] || exit 1
