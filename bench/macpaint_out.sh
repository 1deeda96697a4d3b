#!/usr/bin/env bash
# MacPaint out's rows of bench/README.md: the converter writing MacPaint
# files from photographs against the netpbm pipeline, peak memory for a
# 4000 x 3000 JPEG, and the PNG decoders compared.
#
#   bash bench/macpaint_out.sh                 five rounds, 1,000 photographs
#   ROUNDS=3 COUNT=200 bash bench/macpaint_out.sh
#
# Needs netpbm, hyperfine and python3 (bench/run.sh installs them), builds
# what it runs into build/, and fails only when it cannot run.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${PELORIN_BENCH_BUILD:-$ROOT/build}
for tool in hyperfine pngtopam pamditherbw pbmtomacp python3; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (bash bench/run.sh installs it)" >&2; exit 1; }
done
cmake -S "$ROOT" -B "$BUILD" >/dev/null || exit 1
targets="pelorin-convert pelorin-mkphotos"
cmake --build "$BUILD" -j "${PELORIN_BENCH_JOBS:-6}" --target $targets >/dev/null || exit 1
cmake --build "$BUILD" -j "${PELORIN_BENCH_JOBS:-6}" --target decoders_bench >/dev/null 2>&1
exec python3 "$ROOT/bench/macpaint_out.py" --build "$BUILD" --rounds "${ROUNDS:-5}" --count "${COUNT:-1000}"
