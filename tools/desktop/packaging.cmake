# The Debian package: `cpack -G DEB` in the build folder packs everything that
# `cmake --install` installs, under /usr.  Included once, from the top level.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/project.cmake)

set(CPACK_PACKAGE_NAME pelorin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pelorin")
set(CPACK_PACKAGE_CONTACT "${PELORIN_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PELORIN_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MacPaint picture viewer and converter")
# Lines of the long description, wrapped as dpkg shows them; CPack indents
# them and marks the empty one.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Pelorin shows MacPaint pictures, the 576 x 720 one-bit drawings of the"
  "early Macintosh, as they usually travel: in a MacBinary wrapper, in files"
  "named *.mac. The picture is shown in a scrollable window at one screen"
  "pixel per picture pixel, with the picture's original Macintosh file name"
  "and the 38 fill patterns it carries."
  ""
  "pelorin-convert turns the pictures into PNG or PBM files, shows their fill"
  "patterns and describes what a file holds. It also makes the thumbnails"
  "that file managers show, and the desktop learns to recognise the files.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip-notes.cmake)
set(CPACK_PELORIN_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies are read off the installed programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The viewer needs a window-system plugin of Qt to show anything.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, hicolor-icon-theme")

include(CPack)
