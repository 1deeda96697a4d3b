#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the desktop integration
# with the desktop's own tools.
#   installed_tree.sh BUILD_DIR SAMPLE.mac HAVE_VIEWER(0|1)
set -eu
build=$1 sample=$2 have_viewer=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
share=$prefix/share

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# The launcher: valid, handing the viewer the one file opened with it.
desktop-file-validate "$share/applications/pelorin.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=pelorin --lenient %f' "$share/applications/pelorin.desktop" || fail "Exec line"
grep -qx 'MimeType=image/x-macpaint;' "$share/applications/pelorin.desktop" || fail "launcher MimeType"
grep -qx 'Icon=pelorin' "$share/applications/pelorin.desktop" || fail "Icon line"

# The icon at every theme size.
for size in 16 32 48 64 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/pelorin.png
  file -b "$icon" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" || fail "icon $size: $(file -b "$icon")"
done

# The MIME package compiles, and the desktop then knows a wrapped picture by
# its name and by the file type at offset 65 alone.
export XDG_CURRENT_DESKTOP=X-Generic XDG_DATA_HOME="$scratch/no-home" XDG_DATA_DIRS="$share:/usr/share"
out=$(update-mime-database "$share/mime" 2>&1) || fail "update-mime-database: $out"
[ -z "$out" ] || fail "update-mime-database complained: $out"
[ -f "$share/mime/mime.cache" ] || fail "no mime.cache"
cp "$sample" "$scratch/x.mac"
cp "$sample" "$scratch/untitled"
printf '\0\1\2\3' > "$scratch/fragment.mac"
printf 'plain text, not a picture\n' > "$scratch/notes.txt"
# A picture whose pattern bytes happen to spell what XHTML's rule looks for
# in a file's first 256 bytes: the type at 65 must still win.
cp "$sample" "$scratch/page"
printf '<html xmlns="http://www.w3.org/1999/xhtml">' | dd of="$scratch/page" bs=1 seek=140 conv=notrunc status=none
query() { xdg-mime query filetype "$1"; }
[ "$(query "$scratch/x.mac")" = image/x-macpaint ] || fail "x.mac is $(query "$scratch/x.mac")"
[ "$(query "$scratch/untitled")" = image/x-macpaint ] || fail "untitled is $(query "$scratch/untitled")"
[ "$(query "$scratch/fragment.mac")" = image/x-macpaint ] || fail "fragment.mac is $(query "$scratch/fragment.mac")"
[ "$(query "$scratch/notes.txt")" != image/x-macpaint ] || fail "notes.txt taken for a picture"
[ "$(query "$scratch/page")" = image/x-macpaint ] || fail "a picture with XHTML in its patterns is $(query "$scratch/page")"

# The desktop's list of launchers, refreshed as the package's trigger does,
# makes Pelorin the default for the type.
out=$(update-desktop-database "$share/applications" 2>&1) || fail "update-desktop-database: $out"
default=$(xdg-mime query default image/x-macpaint)
[ "$default" = pelorin.desktop ] || fail "the default for image/x-macpaint is '$default'"

# The thumbnailer's command line, as a file manager fills it in: for a
# full path, and for a name that begins with "-" in the working folder,
# which must not be read as options.
thumbnailer=$share/thumbnailers/pelorin.thumbnailer
grep -qx 'MimeType=image/x-macpaint;' "$thumbnailer" || fail "thumbnailer MimeType"
exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer")
cp "$sample" "$scratch/-v.mac"
for input in "$scratch/x.mac" -v.mac; do
  rm -f "$scratch/thumbnail.png"
  command=${exec_line//%s/128}
  command=${command//%i/$input}
  command=${command//%o/$scratch/thumbnail.png}
  (cd "$scratch" && PATH=$prefix/bin:$PATH && eval "$command") || fail "thumbnailer command: $command"
  file -b "$scratch/thumbnail.png" | grep -q '^PNG image data, 102 x 128' ||
    fail "thumbnail of $input: $(file -b "$scratch/thumbnail.png")"
done

# Man pages for both programs.
for page in pelorin pelorin-convert; do
  man=$share/man/man1/$page.1.gz
  [ -f "$man" ] || man=$share/man/man1/$page.1
  [ -f "$man" ] || fail "no man page for $page"
  if command -v groff >/dev/null; then
    warnings=$(zcat -f "$man" | groff -man -Tutf8 -ww -z 2>&1) || fail "groff on $page"
    [ -z "$warnings" ] || fail "man page $page: $warnings"
  fi
done

if [ "$have_viewer" = 1 ]; then
  [ -x "$prefix/bin/pelorin" ] || fail "viewer not installed"
  # The viewer's page names every option its --help names, and says what
  # the menus do now.
  page=$(zcat -f "$share/man/man1/pelorin.1"* | MANWIDTH=200 man -l - 2>/dev/null)
  for option in $("$prefix/bin/pelorin" --help | grep -oE -- '--[a-z]+'); do
    grep -q -- "$option" <<<"$page" || fail "pelorin(1) does not name $option"
  done
  grep -q -- 'pelorin-convert --lenient' <<<"$page" || fail "pelorin(1) does not name pelorin-convert --lenient"
  ! grep -q 'always shown disabled' <<<"$page" || fail "pelorin(1) says Patterns is always disabled"
  ! ldd "$prefix/bin/pelorin" | grep -q 'not found' || fail "viewer libraries: $(ldd "$prefix/bin/pelorin")"
fi
"$prefix/bin/pelorin-convert" --version >/dev/null || fail "installed converter does not run"
echo "installed tree OK"
