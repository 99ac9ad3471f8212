# Install rules and the Debian package: `cmake --install` puts the program, its
# manual page, documentation and bash completion under the prefix, and
# `cpack -G DEB` packs the same tree as vexmark_<version>_<arch>.deb.

include(GNUInstallDirs)

find_program(VEXMARK_GZIP gzip REQUIRED)

# Debian installs manual pages compressed; -n keeps the name and time stamp out
# of the gzip header, so the same page always gives the same bytes.
set(VEXMARK_MANPAGE ${PROJECT_BINARY_DIR}/man/vexmark.1)
add_custom_command(
  OUTPUT ${VEXMARK_MANPAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/vexmark.1 ${VEXMARK_MANPAGE}
  COMMAND ${VEXMARK_GZIP} -9 -n -f ${VEXMARK_MANPAGE}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/vexmark.1
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(vexmark_manpage ALL DEPENDS ${VEXMARK_MANPAGE}.gz)

install(TARGETS vexmark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VEXMARK_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/formats.md docs/dump-forms.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian looks for the licence of a package under this name.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
# Plain data, not a program: users run it with python3, as the manual page shows.
install(FILES tools/decode-binary.py DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES completion/vexmark.bash
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
  RENAME vexmark)

set(CPACK_PACKAGE_NAME vexmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vexmark developers")
set(CPACK_PACKAGE_CONTACT "vexmark developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "creature resistance tables from the ACEmulator world database")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vexmark developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps computes Depends from the libraries the binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl, libarchive and libcrypto are loaded only when a run needs them (a
# download, a PPMd entry, a SHA-256: the *_library.cc files of src/platform),
# so no link names them: their packages are named here, at the version of the
# newest function called (curl_multi_poll; libarchive's reader of 3.0.4;
# OpenSSL 3).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.66.0), libarchive13 (>= 3.0.4), libssl3 (>= 3.0.0)")
# The download verifies certificates against the system's trusted roots.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack puts the summary in front as the first line and indents the rest as
# the control file wants, an empty line becoming " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vexmark looks up the latest release of the ACEmulator world database
(ACE-World-16PY-Patches) on GitHub, downloads the zipped SQL dump with a
progress bar, extracts and scans it, and writes every creature's resistances
to slash, pierce, bludgeon, fire, cold, acid, electric and nether as a JSON
table and, on request, as a compact binary table of 8 bytes per creature.

A local ZIP archive or SQL dump can be used instead of the download.")

include(CPack)
