# The Debian package of `make package`: what `cmake --install` puts under /usr, with its
# dependencies read from the programs and the library by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvex)
set(CPACK_PACKAGE_VENDOR "Sorvex developers")
set(CPACK_PACKAGE_CONTACT "${SORVEX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and change text and tags in web source files")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SORVEX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description; CPack puts the summary above it and indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Sorvex finds, and when asked changes, text and whole elements in the HTML,
SHTML, XML, ASP, Cold Fusion, JavaScript and plain text files of a folder or
of a list of files: a text anywhere in the source, a text outside markup, a
text within or not within an element or a comment, or elements chosen by tag
name and conditions on their attributes, with eleven tag actions.

A rewritten file is either untouched or fully new. The package holds the
window program, sorvex, and the command sorvex-cli for scripts and large
trees.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# The window's pictures are SVG, drawn by a plugin that Qt loads by itself, out of dpkg-shlibdeps'
# sight; the libraries that the programs link come on top of it.
# The window is laid out for the recommended font; without it the system's default stands in.
if(TARGET sorvex)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6svg6)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-dejavu-extra)
endif()
include(CPack)
