#!/usr/bin/env bash
# Builds Pelorin into build/ and runs every test.
set -u
PELORIN_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$PELORIN_ROOT/scripts/deps.sh"
pelorin_install_packages
pelorin_configure_and_build "$PELORIN_ROOT/build" ${PELORIN_CMAKE_ARGS:-}
cd "$PELORIN_ROOT/build" && ctest --output-on-failure -j "$(nproc)" --timeout 300
