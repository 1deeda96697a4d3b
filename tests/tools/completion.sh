#!/usr/bin/env bash
# The converter's bash completion as bash-completion finds and runs it:
# installed into a scratch prefix, loaded on demand through XDG_DATA_DIRS.
#   completion.sh BUILD_DIR
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f /usr/share/bash-completion/bash_completion ] || fail "bash-completion is not installed"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[ -f "$scratch/prefix/share/bash-completion/completions/pelorin-convert" ] || fail "completion not installed"

mkdir "$scratch/work" "$scratch/work/sub"
touch "$scratch/work/a.mac" "$scratch/work/B.MAC" "$scratch/work/c.Mac" "$scratch/work/d.pntg" \
  "$scratch/work/E.PIC" "$scratch/work/f.Pntg" "$scratch/work/notes.txt" "$scratch/work/picture" \
  "$scratch/work/g.png" "$scratch/work/H.JPEG" "$scratch/work/r.pgm"
cd "$scratch/work"

# Completes the words of $1 (the cursor after the last one, or on an empty
# word when the line ends in a space) and prints the candidates sorted, one
# a line.
complete_line() {
  XDG_DATA_DIRS=$scratch/prefix/share BASH_COMPLETION_USER_DIR=$scratch/none bash --norc --noprofile -c '
    . /usr/share/bash-completion/bash_completion
    line=$1
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line COMP_POINT=${#line}
    __load_completion pelorin-convert || { echo "not loaded"; exit 1; }
    func=$(complete -p pelorin-convert | sed -n "s/.*-F \([^ ]*\).*/\1/p")
    "$func" pelorin-convert "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$1" 2>/dev/null   # compopt works only inside a real completion
}

expect() {
  local got
  got=$(complete_line "$1")
  [ "$got" = "$2" ] || fail "completing '$1': got [$got], expected [$2]"
}

# Pictures by their usual extensions, in any case, and folders.
expect "pelorin-convert " "$(printf 'B.MAC\nE.PIC\nH.JPEG\na.mac\nc.Mac\nd.pntg\nf.Pntg\ng.png\nr.pgm\nsub' | sort)"
expect "pelorin-convert --format " "$(printf 'macpaint\npbm\npng')"
expect "pelorin-convert -f p" "$(printf 'pbm\npng')"
expect "pelorin-convert --format=P" ""
expect "pelorin-convert --le" "--lenient"
expect "pelorin-convert --j" "$(printf -- '--jobs=\n--json')"
expect "pelorin-convert --no-" "$(printf -- "--no-clobber\n--no-progress\n--no-sandbox\n--no-scale")"
expect "pelorin-convert --dither " "$(printf 'atkinson\nfloyd-steinberg\nordered\nthreshold')"
expect "pelorin-convert --wrapper m" "$(printf 'macbinary2\nmacbinary3')"
expect "pelorin-convert --fi" "$(printf -- "--fill\n--fit")"
expect "pelorin-convert --in" "$(printf -- "--in-place\n--info")"
expect "pelorin-convert a.mac -o " "$(printf 'B.MAC\nE.PIC\nH.JPEG\na.mac\nc.Mac\nd.pntg\nf.Pntg\ng.png\nnotes.txt\npicture\nr.pgm\nsub' | sort)"
complete_line "pelorin-convert --" | grep -qx -- "--info" || fail "--info not offered"
complete_line "pelorin-convert --" | grep -qx -- "--quiet" || fail "--quiet not offered"
echo "completion OK"
