# The Debian package: `bash tools/package.sh` (or `cpack -G DEB` in a build folder).
# Its dependencies are computed from the shared libraries the binaries use (dpkg-shlibdeps).
set(KESTROVA_PACKAGE_MAINTAINER "Kestrova maintainers <maintainers@kestrova.example>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrova)
set(CPACK_PACKAGE_VENDOR "Kestrova developers")
set(CPACK_PACKAGE_CONTACT ${KESTROVA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "site crawler and SEO audit tool")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrova crawls a web site the way a search robot sees it (robots.txt,\n"
    "redirects, include and exclude rules, depth and page limits) and shows what\n"
    "is wrong with it: broken links, redirects, duplicate titles, descriptions\n"
    "and headings, missing tags and pages blocked by robots.txt, in grids,\n"
    "filters, statistics, a site graph, charts and reports.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's icon is an SVG drawn by Qt's SVG icon plugin, loaded at run time, not linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# Reports and text widths are laid out in Liberation Sans. XPath 3.1 and XQuery scraping rules
# run on Saxon-HE in a Java runtime; without them only those rules are refused.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-liberation2, qt6-translations-l10n, default-jre-headless, libsaxonhe-java")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
