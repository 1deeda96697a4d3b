#!/usr/bin/env bash
# Installs the build into a scratch prefix, registers the modules there the
# way the README tells a user to, and runs the consumers' tests against the
# installed files alone.
#   installed_modules.sh BUILD_DIR LOADER_DIR [QT_TEST QT_PLUGIN_DIR]... -- PIXBUF_TEST...
# LOADER_DIR and each QT_PLUGIN_DIR are relative to the prefix; PIXBUF_TEST is
# the GdkPixbuf test's command line, given the installed loaders with --loaders.
set -eu
build=$1 loaderdir=$2
shift 2
qt_tests=()
while [ "$1" != -- ]; do
  qt_tests+=("$1" "$2")
  shift 2
done
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
loader=$prefix/$loaderdir/libpixbufloader-macpaint.so
[ -f "$loader" ] || fail "no loader at $loader"

# gdk-pixbuf: the test writes a cache of the installed loaders with
# gdk-pixbuf-query-loaders and points GDK_PIXBUF_MODULE_FILE at it.
"$@" --loaders "$prefix/$loaderdir" || fail "GdkPixbuf on the installed loader"

# Qt: QT_PLUGIN_PATH names the prefix's plugin directory.
for ((k = 0; k < ${#qt_tests[@]}; k += 2)); do
  program=${qt_tests[k]} plugins=$prefix/${qt_tests[k + 1]}
  [ -f "$plugins/imageformats/libpelorin-macpaint.so" ] || fail "no Qt plugin in $plugins/imageformats"
  QT_PLUGIN_PATH=$plugins "$program" || fail "$(basename "$program") on $plugins"
done
echo "installed modules OK"
