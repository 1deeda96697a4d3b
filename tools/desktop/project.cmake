# Who stands behind the program and where it lives, set once here for the
# package's control fields, its copyright file and changelog, and the
# AppStream metainfo.
set(PELORIN_MAINTAINER "Pelorin Maintainers <pelorin-maintainers@users.noreply.github.com>")
set(PELORIN_COPYRIGHT "2026 The Pelorin developers")
set(PELORIN_HOMEPAGE "https://github.com/pelorin/pelorin")
# Files of the source tree as the web shows them, at this version's tag.
set(PELORIN_SOURCE_FILES_URL "https://raw.githubusercontent.com/pelorin/pelorin/v${PROJECT_VERSION}")
# SPDX name of the licence in LICENSE.
set(PELORIN_LICENSE MIT)
# The date of this version, as its changelog entry gives it.
set(PELORIN_RELEASE_DATE 2026-12-24)
