#!/usr/bin/env bash
# Runs every libFuzzer target of a build for a bounded time, starting from its
# seeds and its bad inputs, as many at once as there are processors (or
# FUZZ_JOBS; with --within, up to twice as many).  New inputs go into a scratch corpus in the build, never into
# the source tree; an input that fails is left there as crash-*, leak-*,
# timeout-* or oom-* and named in the output.  FUZZ_ARGS adds options of
# libFuzzer's own (e.g. FUZZ_ARGS=-runs=10000000 to stop after that many).
#
#   bash fuzz/run.sh BUILD_DIR SECONDS [TARGET...]      SECONDS for each target
#   bash fuzz/run.sh --within TOTAL BUILD_DIR [TARGET...] all done in TOTAL seconds
set -u
within=
if [ "${1:-}" = --within ]; then
  within=${2:-}
  shift 2
fi
if [ $# -lt $(( within ? 1 : 2 )) ]; then
  echo "usage: $0 BUILD_DIR SECONDS [TARGET...] or $0 --within TOTAL BUILD_DIR [TARGET...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
if [ -z "$within" ]; then
  seconds=$1
  shift
fi
source_dir=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every target the build has: the desktop's readers exist only where
  # their libraries were found.
  for program in "$build"/fuzz/*_fuzz; do
    [ -x "$program" ] && targets+=("$(basename "$program" _fuzz)")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "$0: no fuzz targets in $build/fuzz" >&2
  exit 1
fi
processors=$(nproc)
jobs=${FUZZ_JOBS:-$processors}
if [ -n "$within" ]; then
  # Up to twice as many targets at once as there are processors, in rounds
  # that share the time equally.  A target that reaches its runs goal early
  # (the container readers') leaves its processor to the others still
  # running, instead of to a slot that waits for the next round: with all
  # of them in one round, no processor idles until the end.
  jobs=$(( jobs * 2 ))
  [ "$jobs" -le ${#targets[@]} ] || jobs=${#targets[@]}
  seconds=$(( within / ((${#targets[@]} + jobs - 1) / jobs) ))
fi
[ "$jobs" -le ${#targets[@]} ] || jobs=${#targets[@]}

# The largest input each target is given: pictures are tens of kilobytes,
# the rest much less.
max_len() {
  case $1 in
    macpaint|lenient|info|pixbuf|qtplugin) echo 65536 ;;
    hfs) echo 49152 ;;                      # a volume's first blocks: its catalog and some files
    mfs|diskcopy) echo 16384 ;;
    partitionmap|nested) echo 20480 ;;
    writers) echo 4096 ;;
    png) echo 16384 ;;                      # a picture's rows inflated from it run to megabytes
    cmdline) echo 1024 ;;
    *) echo 8192 ;;
  esac
}

# The runs a target stops at, when it has one: the container readers are
# fuzzed to ten million runs each and may end before their time.
runs_goal() {
  case $1 in
    mfs|hfs|diskcopy|partitionmap|macbinary|binhex|applesingle|nested) echo "-runs=10000000" ;;
  esac
}

# With more targets at once than processors, the ones that run to a goal
# come first: the others, which only run out their time, yield to them
# (nice), and take over each processor they leave.
priority() {
  [ "$jobs" -gt "$processors" ] && [ -z "$(runs_goal "$1")" ] && echo "nice -n 10"
}

run_one() {
  local name=$1 target=$build/fuzz/$1_fuzz
  local work=$build/fuzz-run/$name
  mkdir -p "$work/corpus" "$work/artifacts"
  local seeds=("$source_dir/corpus/${name}_fuzz")
  [ -d "$source_dir/bad/${name}_fuzz" ] && seeds+=("$source_dir/bad/${name}_fuzz")
  # Small timeouts and memory limits: every target reads its input once, in
  # milliseconds and a few megabytes.
  $(priority "$name") "$target" -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" $(runs_goal "$name") ${FUZZ_ARGS:-} "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1
  local status=$?
  local runs cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  cov=$(grep -E '^#[0-9]+.*(DONE|cov:)' "$work/log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+')
  if [ $status -ne 0 ]; then
    echo "$name: FAILED (status $status); see $work/log and $work/artifacts/"
    grep -E 'ERROR|SUMMARY|check failed|Test unit written' "$work/log" | head -5
    return 1
  fi
  echo "$name: ${runs:-?} runs, ${cov:-no coverage reported}"
}
export -f run_one max_len runs_goal priority
export build seconds source_dir jobs processors

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
