# The Debian package: what `cmake --install` puts in place, under /usr, as
# tavisto_<version>_<arch>.deb. scripts/package.sh runs CPack on the release
# tree. Its dependencies are worked out from the libraries the binaries link
# (dpkg-shlibdeps), plus a Java runtime for the converter's launcher.

# Debian's documentation of the package: the copyright and, compressed,
# the changelog of a native package.
# The changelog's date is the release's, not the build's.
execute_process(COMMAND date -u -R -d "${TAVISTO_RELEASE_DATE}"
    OUTPUT_VARIABLE TAVISTO_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
set(debian_doc ${CMAKE_BINARY_DIR}/share/doc/tavisto)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog
    @ONLY)
add_custom_command(OUTPUT ${debian_doc}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${debian_doc}
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/debian/changelog > ${debian_doc}/changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog)
add_custom_target(package_docs ALL DEPENDS ${debian_doc}/changelog.gz)
install(FILES ${debian_doc}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
    DESTINATION share/doc/tavisto)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavisto)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_CONTACT "Tavisto developers <tavisto@korvane.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://korvane.com/tavisto)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The launcher's classes are Java 17's.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "default-jre-headless (>= 2:1.17) | java17-runtime-headless")
# Video, APNG, still pictures and picture sequences are decoded by the
# ffmpeg program, run as a child process (never linked: Debian builds its
# libraries under the GPL). Without it those kinds give one clear error.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
# CPack indents the lines after the summary itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"animation converter and previewer for Orbisk watches
${TAVISTO_DESCRIPTION}
.
The package holds the window (tavisto) and the command-line converter
(tavisto-convert) for build scripts and pipelines, with its manual page
and bash completion.")
include(CPack)
