#!/usr/bin/env bash
# Builds Pelorin into build/ and starts the viewer, with the picture named, if any.
set -u
PELORIN_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$PELORIN_ROOT/scripts/deps.sh"
pelorin_install_packages
pelorin_configure_and_build "$PELORIN_ROOT/build"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display to show the viewer on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "To run it on a virtual X server instead:" >&2
  echo "  xvfb-run -a -s '-screen 0 1024x768x24' $PELORIN_ROOT/build/viewer/pelorin" >&2
  exit 1
fi
exec "$PELORIN_ROOT/build/viewer/pelorin" "$@"
