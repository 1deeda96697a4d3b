# Sourced by the set-up scripts: installs the Debian packages the build and
# the tests need, when any is missing.
# One line an area, so that each keeps its own list.
PELORIN_PACKAGES="cmake g++ make pkg-config qt6-base-dev qt6-qpa-plugins libgl-dev libpng-dev"
PELORIN_PACKAGES+=" libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core netpbm"   # tests, benchmarks
PELORIN_PACKAGES+=" libdeflate-dev"                                                       # the converter's PNG writer
PELORIN_PACKAGES+=" zlib1g-dev"                                                           # the compressor's tests: zlib's inflate as the oracle
PELORIN_PACKAGES+=" xvfb xauth xdotool x11-apps x11-utils"                                 # tests on a real X server (xwd: what the screen shows; xprop: the window manager is up)
PELORIN_PACKAGES+=" bash-completion python3"                                               # converter: its completion, reading its JSON back
PELORIN_PACKAGES+=" strace"                                                                # the converter's fault tests: the order of its system calls
PELORIN_PACKAGES+=" bindfs"                                                                # the converter's fault tests: a folder whose files need a name from the start (FUSE)
PELORIN_PACKAGES+=" desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl dpkg-dev file"   # desktop files, package
PELORIN_PACKAGES+=" libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin gir1.2-gdkpixbuf-2.0 python3-gi qtbase5-dev"   # gdk-pixbuf loader, Qt 5 plugin, their consumers in the tests
PELORIN_PACKAGES+=" tumbler gir1.2-gnomedesktop-3.0 gir1.2-gdkpixbuf-2.0 python3-gi dbus-daemon dbus-x11 bubblewrap lintian appstream binutils"   # thumbnail services, package checks
PELORIN_PACKAGES+=" clang libclang-rt-14-dev"                                              # fuzz targets: libFuzzer, sanitizer runtimes
PELORIN_PACKAGES+=" openbox heaptrack"                                                     # a real window manager on the X server, memory profiles of the viewer
PELORIN_PACKAGES+=" libjpeg62-turbo-dev hfsutils macutils unar"                           # MacPaint out: JPEG input; Mac volumes and wrappers: their producers and readers
PELORIN_PACKAGES+=" libspng-dev"                                                          # MacPaint out: the PNG decoder it was measured against (bench)
PELORIN_PACKAGES+=" libseccomp-dev"                                                       # the converter's confinement

pelorin_install_packages() {
  local missing=()
  for pkg in $PELORIN_PACKAGES; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Pelorin needs these Debian packages:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null || { echo "apt-get update failed" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q "${missing[@]}" >/dev/null ||
    { echo "apt-get install ${missing[*]} failed" >&2; exit 1; }
}

pelorin_configure_and_build() {
  local dir=$1; shift
  cmake -S "$PELORIN_ROOT" -B "$dir" "$@" >/dev/null || exit 1
  cmake --build "$dir" -j "$(nproc)" || exit 1
}
