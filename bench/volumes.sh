#!/usr/bin/env bash
# The disk-image rows of bench/README.md (their own block): every picture
# out of a 1440K HFS image to PNG, and --list of an HFS image of 1,000
# files, against hfsutils with netpbm, in paired rounds.
#
#   bash bench/volumes.sh             five rounds
#   ROUNDS=9 bash bench/volumes.sh    more rounds, steadier medians
#   RUNS=100 bash bench/volumes.sh    more hyperfine runs a round
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${PELORIN_BENCH_BUILD:-$ROOT/build}
for tool in hformat hcopy hls macptopbm pnmtopng python3 hyperfine; do
  command -v "$tool" >/dev/null || { echo "the benchmark needs $tool (hfsutils, netpbm, python3, hyperfine)" >&2; exit 1; }
done
cmake -S "$ROOT" -B "$BUILD" >/dev/null || exit 1
cmake --build "$BUILD" -j "${PELORIN_BENCH_JOBS:-6}" --target pelorin-convert pelorin-pngsame >/dev/null || exit 1
exec python3 "$ROOT/bench/volumes.py" --build "$BUILD" --samples "$ROOT/samples" --rounds "${ROUNDS:-5}" --runs "${RUNS:-30}"
