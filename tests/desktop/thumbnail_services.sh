#!/usr/bin/env bash
# Installs the build as a system would have it and asks a real thumbnail
# service for thumbnails of the samples, of damaged files that can be
# salvaged and of files that must be refused.
#   thumbnail_services.sh tumbler|gnome BUILD_DIR SOURCE_DIR
# The tree goes to /usr/local inside a private mount namespace of this test
# only: the GNOME factory runs thumbnailers in bubblewrap, which sees /usr
# and nothing else of the file system, and no other process sees the tree.
# Whether or not the Pelorin package is installed on the machine, the
# services meet the build's tree and not the package's.
set -eu
service=$1 build=$2 source=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
out=$(update-mime-database "$scratch/prefix/share/mime" 2>&1) || { echo "update-mime-database: $out" >&2; exit 1; }
mkdir -p "$scratch/pictures" "$scratch/expected" "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"
good=()
for sample in "$source"/samples/*.mac; do
  cp "$sample" "$scratch/pictures/"
  good+=("$scratch/pictures/$(basename "$sample")")
done
# Salvaged: only a lenient reading takes them (runs across line ends, data
# that ends early). Refused even so: a note named like a picture, and a
# MacBinary file of another type.
salvaged=()
for fixture in packed-across-lines.mac data-cut-short.mac; do
  cp "$source/tests/fixtures/bad/$fixture" "$scratch/pictures/"
  salvaged+=("$scratch/pictures/$fixture")
done
printf 'Not a picture: a note that was named like one.\n' >"$scratch/pictures/note.mac"
cp "$source/tests/fixtures/bad/wrong-type.mac" "$scratch/pictures/"
refused=("$scratch/pictures/note.mac" "$scratch/pictures/wrong-type.mac")

# The package's gdk-pixbuf loader, where it is installed, is in the system's
# loader cache; tumbler's own pixbuf thumbnailer, of higher priority than
# the thumbnailer files, would then make the thumbnails from it. Inside, the
# system's cache is one of the system's loaders without it.
system_cache=$(pkg-config --variable=gdk_pixbuf_cache_file gdk-pixbuf-2.0)
system_loaders=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
ours=$(find "$scratch/prefix" -name 'libpixbufloader-*.so' -printf '%f\n')
others=()
for loader in "$system_loaders"/*.so; do
  [ -e "$loader" ] && ! grep -qxF "$(basename "$loader")" <<<"$ours" && others+=("$loader")
done
# With no loader named, the query would list the whole directory.
if [ ${#others[@]} -gt 0 ]; then
  "$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)" "${others[@]}" >"$scratch/loaders.cache"
else
  : >"$scratch/loaders.cache"
fi

if [ "$(id -u)" -eq 0 ]; then unshare=(unshare --mount --propagation private); else unshare=(unshare --map-root-user --mount); fi
if ! why=$("${unshare[@]}" true 2>&1); then
  echo "SKIP: no private mount namespace here: $why"
  exit 77
fi

# A sanitizer build keeps its settings; but the GNOME factory's seccomp filter
# refuses ptrace, with which LeakSanitizer stops a process to look for leaks,
# so the converter is not checked for leaks in there (other tests do that).
sanitizer_env=()
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  [ -n "${!name:-}" ] && sanitizer_env+=("$name=${!name}")
done
[ "$service" = gnome ] && sanitizer_env+=("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")

# Inside: the tree on /usr/local, a home and caches of the test's own.
inner='
  mount --bind "$PREFIX" /usr/local
  [ ! -f "$SYSTEM_CACHE" ] || mount --bind "$CACHE" "$SYSTEM_CACHE"
  if [ "$SERVICE" = tumbler ]; then
    exec dbus-run-session -- /usr/bin/python3 "$SCRIPT" "$SERVICE" "$@"
  else
    exec /usr/bin/python3 "$SCRIPT" "$SERVICE" "$@"
  fi'
env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" \
  XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_DATA_DIRS=/usr/local/share:/usr/share GSETTINGS_BACKEND=memory LANG=C.UTF-8 "${sanitizer_env[@]}" \
  PREFIX="$scratch/prefix" CACHE="$scratch/loaders.cache" SYSTEM_CACHE="$system_cache" SERVICE="$service" SCRIPT="$source/tests/desktop/thumbnail_services.py" \
  "${unshare[@]}" bash -c "$inner" inner \
  /usr/local/share/thumbnailers/pelorin.thumbnailer "$scratch/expected" \
  --good "${good[@]}" --salvaged "${salvaged[@]}" --refused "${refused[@]}"
