# The Debian package, made by CPack from this build: `cpack -G DEB` in the build folder, or
# `cmake --build build --target package`. The package installs under /usr whatever
# CMAKE_INSTALL_PREFIX says: the program finds everything relative to itself (bin/ -> ../share/kelvo,
# ../lib/<triplet>/kelvo), so one build serves `cmake --install` and the package alike.

# The newest release of the metainfo file is the version the package carries: they must agree.
file(READ "${PROJECT_SOURCE_DIR}/app/io.github.kelvo.Kelvo.metainfo.xml" kelvo_metainfo)
if(NOT kelvo_metainfo MATCHES "<release version=\"([^\"]+)\" date=\"([0-9-]+)\"")
  message(FATAL_ERROR "app/io.github.kelvo.Kelvo.metainfo.xml names no release")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The newest release in app/io.github.kelvo.Kelvo.metainfo.xml is ${CMAKE_MATCH_1}, "
                      "the project's version (project() in CMakeLists.txt) is ${PROJECT_VERSION}: add a <release>")
endif()
set(KELVO_RELEASE_DATE "${CMAKE_MATCH_2}")

set(KELVO_PACKAGE_MAINTAINER "Kelvo developers <kelvo@users.noreply.github.com>"
    CACHE STRING "The Maintainer field of the Debian package")

# Debian's own documentation files: the copyright notice and a changelog (a native package's,
# gzip'd without a timestamp so that the same sources give the same package).
execute_process(COMMAND date -u -R -d "${KELVO_RELEASE_DATE} 12:00" OUTPUT_VARIABLE KELVO_RELEASE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${PROJECT_BINARY_DIR}/package/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/package/changelog.gz
                   COMMAND gzip -n -9 -c changelog > changelog.gz
                   WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/package
                   DEPENDS ${PROJECT_BINARY_DIR}/package/changelog)
add_custom_target(kelvo_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/package/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/copyright ${PROJECT_BINARY_DIR}/package/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Lintian's notes that do not apply, each with its reason (in the file).
install(FILES ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME kelvo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvo)
set(CPACK_PACKAGE_VENDOR "Kelvo developers")
set(CPACK_PACKAGE_CONTACT "${KELVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/kelvo/kelvo")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kelvo_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis, then the long description (CPack indents its lines as the control file wants).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "timer for presentation schedules
Kelvo keeps named schedules of talks, each a list of events with a title and
minutes, and runs one on the day: a full-screen control window counts each
event down, a borderless window mirrors it on a second display for the
speaker or the audience, and phones and other screens can follow it in a
browser. Afterwards it shows how long each event really took.")
# The libraries found by dpkg-shlibdeps, plus those opened at run time, which no program links:
# the alert sounds' SDL2_mixer (at the first play), GLib for the title filter (at the first search),
# libqrencode for the sharing links' codes, libsystemd's sd-bus for the desktop's colour scheme and
# liblo for OSC (once it is turned on).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "usr/${KELVO_INSTALL_PKGLIBDIR}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-mixer-2.0-0, libglib2.0-0, libqrencode4, libsystemd0, liblo7")
include(CPack)
