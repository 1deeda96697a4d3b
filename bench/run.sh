#!/usr/bin/env bash
# The converter and the reader against their peers, netpbm and ImageMagick:
# every row of bench/README.md's table, measured side by side in paired
# rounds, each figure printed with its ratio, and the outputs checked equal
# to the peers' (decoded pels for PNG, bytes for PBM).
#
#   bash bench/run.sh                 five rounds
#   ROUNDS=9 bash bench/run.sh        more rounds, steadier medians
#
# Installs the peers from Debian when one is missing (as root; otherwise it
# prints the apt-get line and stops), builds what it runs into build/, and
# fails only when it cannot run.  It is no test and .ci/run does not run it.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${PELORIN_BENCH_BUILD:-$ROOT/build}

packages="netpbm imagemagick hyperfine python3 libpng-dev optipng gcc"
missing=()
for pkg in $packages; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "The benchmark needs: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null &&
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q "${missing[@]}" >/dev/null ||
    { echo "apt-get install ${missing[*]} failed" >&2; exit 1; }
fi
# Another program called convert can come first on PATH: call ImageMagick's
# own by its path, and make sure it is ImageMagick.
for tool in /usr/bin/convert /usr/bin/mogrify; do
  "$tool" -version 2>/dev/null | head -1 | grep -q 'ImageMagick' ||
    { echo "$tool is not ImageMagick's" >&2; exit 1; }
done

cmake -S "$ROOT" -B "$BUILD" >/dev/null || exit 1
cmake --build "$BUILD" -j "${PELORIN_BENCH_JOBS:-6}" --target pelorin-convert pelorin-mkbatch pelorin-pngsame \
  macpaint_bench confine_timing >/dev/null || exit 1
if cmake --build "$BUILD" -j "${PELORIN_BENCH_JOBS:-6}" --target viewer_timing >/dev/null 2>&1; then
  viewer_timing=$BUILD/bench/viewer_timing
else
  viewer_timing=
fi

exec python3 "$ROOT/bench/run.py" --build "$BUILD" --samples "$ROOT/samples" --rounds "${ROUNDS:-5}" \
  --viewer-timing "$viewer_timing"
