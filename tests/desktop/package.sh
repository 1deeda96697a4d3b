#!/usr/bin/env bash
# Builds the Debian package with CPack into a scratch folder and judges it as
# Debian's own tools do: lintian (no error, no warning, and none of the
# hardening tags even at the info level), the package's own files and
# control data.
#   package.sh BUILD_DIR
set -u
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! out=$(cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" 2>&1); then
  echo "$out" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
deb=$(ls "$scratch"/*.deb)
version=$(dpkg-deb -f "$deb" Version)

# lintian as a user runs it on a package of the archive, with every tag
# shown; info and pedantic tags are listed, and only hardening among them fails.
tags=$(lintian --display-info --display-experimental --pedantic --tag-display-limit 0 "$deb" 2>&1 |
       grep -v '^running with root privileges')
[ -n "$tags" ] && echo "lintian:" && echo "$tags"
echo "$tags" | grep -E '^(E|W): ' >/dev/null && fail "lintian reports errors or warnings"
echo "$tags" | grep -E '^.: [^ ]+ hardening-' >/dev/null && fail "lintian finds programs without hardening"

# Nothing of the package runs ldconfig (its libraries are private); the
# desktop's own triggers refresh the MIME database, the icon cache and the
# launchers.
dpkg-deb --control "$deb" "$scratch/control"
calls=$(grep -l ldconfig "$scratch"/control/* || true)
[ -z "$calls" ] || fail "ldconfig called by $(basename -a $calls | tr '\n' ' ')"

dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root
doc=$root/usr/share/doc/pelorin

# The changelog's latest entry is this version; the copyright file is in the
# machine-readable form; the maintainer is the same everywhere.
zcat "$doc/changelog.gz" >"$scratch/changelog"
changelog() { dpkg-parsechangelog -l "$scratch/changelog" -S "$1"; }
[ "$(changelog Version)" = "$version" ] || fail "the changelog's latest entry is not $version"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[ "$(changelog Maintainer)" = "$maintainer" ] ||
  fail "the changelog names another maintainer than $maintainer"
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable form"
grep -qx "Upstream-Contact: $maintainer" "$doc/copyright" || fail "copyright names another contact"

# The AppStream metainfo: valid, for this version, the launcher and the type.
metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml)
out=$(appstreamcli validate --no-net --pedantic --explain "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
grep -q "<release version=\"$version\" date=\"$(date -u +%Y-%m-%d -d "$(changelog Date)")\"/>" "$metainfo" ||
  fail "the metainfo's release is not the changelog's $version of that date"
grep -q '<launchable type="desktop-id">pelorin.desktop</launchable>' "$metainfo" || fail "metainfo launchable"
[ -f "$root/usr/share/applications/pelorin.desktop" ] || fail "the launcher the metainfo names is not packed"
grep -q '<mediatype>image/x-macpaint</mediatype>' "$metainfo" || fail "metainfo media type"
desktop-file-validate "$root/usr/share/applications/pelorin.desktop" || fail "desktop-file-validate"

# Each program is built with the stack protector (lintian checks the rest of
# the hardening but not this).
for program in "$root"/usr/bin/*; do
  readelf --dyn-syms --wide "$program" | grep -q ' __stack_chk_fail' ||
    fail "$(basename "$program") is built without the stack protector"
done

[ "$failures" -eq 0 ] || exit 1
echo "package $version OK"
