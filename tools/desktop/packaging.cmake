# The Debian package: `cpack -G DEB` in the build folder packs everything that
# `cmake --install` installs, under /usr.  Included once, from the top level.
include_guard(GLOBAL)

set(CPACK_PACKAGE_NAME pelorin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pelorin")
set(CPACK_PACKAGE_CONTACT "Pelorin developers <pelorin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MacPaint picture viewer and converter")
set(CPACK_PACKAGE_DESCRIPTION
    "Pelorin shows MacPaint pictures (576 x 720, one bit per pel, in a MacBinary wrapper) in a scrollable window. pelorin-convert turns them into PNG or PBM, shows their fill patterns, describes what a file holds and makes thumbnails for the desktop, which also learns to recognise the files.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies are read off the installed programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The viewer needs a window-system plugin of Qt to show anything.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, hicolor-icon-theme")

include(CPack)
