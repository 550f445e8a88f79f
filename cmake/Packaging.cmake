# SPDX-License-Identifier: Apache-2.0
# Install rules and the quick Debian package: the programs go to bin/, their
# manual pages (gzipped) to share/man/man1/, the bash completion to
# share/bash-completion/completions/ and the copyright file and changelog to
# share/doc/srvtally/; `cpack -G DEB` in the build folder packs them under /usr.
# The copyright file and the changelog are those of the source package in
# debian/, so that both packages say the same.
include(GNUInstallDirs)

# Debian wants manual pages and the changelog gzipped at the highest level
# and without a time stamp (gzip -9n). They are compressed when CMake
# configures, which every build re-runs when a source page changed, so the
# install works after any build target, also `--target srvtally` alone.
find_program(SRVTALLY_GZIP gzip)
if(NOT SRVTALLY_GZIP)
  message(FATAL_ERROR "gzip not found: it compresses the manual pages")
endif()
set(srvtallyPackedDir ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${srvtallyPackedDir})
# Writes source gzipped to ${srvtallyPackedDir}/name.gz; fails the configure
# step when gzip does.
function(srvtally_gzip source name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND ${SRVTALLY_GZIP} -9nc ${source}
                  OUTPUT_FILE ${srvtallyPackedDir}/${name}.gz
                  RESULT_VARIABLE gzipStatus)
  if(NOT gzipStatus EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${source}: ${gzipStatus}")
  endif()
endfunction()
srvtally_gzip(${PROJECT_SOURCE_DIR}/doc/srvtally.1 srvtally.1)
srvtally_gzip(${PROJECT_SOURCE_DIR}/doc/srvtally-plot.1 srvtally-plot.1)
srvtally_gzip(${PROJECT_SOURCE_DIR}/debian/changelog changelog)

install(TARGETS srvtally RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/plot/srvtally-plot DESTINATION ${CMAKE_INSTALL_BINDIR})
# srvtally-plot finds it at ../libexec/srvtally/ from its own folder.
install(TARGETS srvtally-plot-reduce RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/srvtally)
install(FILES ${srvtallyPackedDir}/srvtally.1.gz ${srvtallyPackedDir}/srvtally-plot.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/srvtally.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME srvtally)
install(FILES ${PROJECT_SOURCE_DIR}/completion/srvtally-plot.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME srvtally-plot)
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${srvtallyPackedDir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The default names the project's team; whoever hands out packages of
# their own build names themselves here.
set(SRVTALLY_MAINTAINER "SRVTALLY developers <srvtally@example.org>" CACHE STRING
    "Maintainer field of the Debian package, as Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME srvtally)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "SRVTALLY developers")
set(CPACK_PACKAGE_CONTACT ${SRVTALLY_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert network file server load test data to spreadsheet lines")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "srvtally reads the binary server data file that a load test of a network\n"
    "file server leaves behind and writes one line per sample, or per median\n"
    "of a group of samples: a utilization figure and six counters, comma- or\n"
    "tab-separated for a spreadsheet or in aligned columns for the screen,\n"
    "followed by a test summary with the range of every counter. Long runs\n"
    "are split into a numbered series of files.\n"
    ".\n"
    "srvtally-plot draws a data file as an SVG picture with gnuplot: the\n"
    "utilization and the bytes received and transmitted over the test's time,\n"
    "at most one point per pixel column at any length of the run.\n"
    "Bash completions for both programs are included.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SRVTALLY_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnuplot-nox | gnuplot")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# dpkg-shlibdeps (package dpkg-dev) reads the library versions the binary
# really needs, and CPack needs file(1) to find the binary for it. A plain
# Debian machine may have neither: then the libraries every g++ program
# links are named by hand, at least as new as those of the building machine
# (a little stricter than needed, never too loose).
find_program(SRVTALLY_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(SRVTALLY_FILE_COMMAND file)
if(EXISTS "${SRVTALLY_DPKG_SHLIBDEPS}" AND EXISTS "${SRVTALLY_FILE_COMMAND}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  execute_process(COMMAND getconf GNU_LIBC_VERSION
                  OUTPUT_VARIABLE srvtallyLibcVersion ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(srvtallyLibc libc6)
  if(srvtallyLibcVersion MATCHES "([0-9]+\\.[0-9]+)")
    set(srvtallyLibc "libc6 (>= ${CMAKE_MATCH_1})")
  endif()
  set(srvtallyLibstdcxx libstdc++6)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     AND CMAKE_CXX_COMPILER_VERSION MATCHES "^([0-9]+)")
    set(srvtallyLibstdcxx "libstdc++6 (>= ${CMAKE_MATCH_1})")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${srvtallyLibc}, libgcc-s1, ${srvtallyLibstdcxx}")
  message(STATUS "Debian package: dpkg-shlibdeps or file not found; "
                 "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
endif()

# CPack takes every time in the package (of the ar members, the tar
# headers and the files) from SOURCE_DATE_EPOCH when it is set. When it is
# not, the date of the changelog's newest entry stands in, as for
# dpkg-buildpackage, so that two runs of `cpack -G DEB` give the same bytes.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog srvtallyTrailer
     REGEX "^ -- .*>  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" srvtallyChangelogDate "${srvtallyTrailer}")
execute_process(COMMAND date -u -d "${srvtallyChangelogDate}" +%s
                OUTPUT_VARIABLE srvtallyChangelogEpoch RESULT_VARIABLE dateStatus
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT dateStatus EQUAL 0 OR NOT srvtallyChangelogEpoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "debian/changelog: cannot read the date of the newest entry "
                      "('${srvtallyChangelogDate}')")
endif()
set(srvtallyCPackOptions ${PROJECT_BINARY_DIR}/CPackOptions.cmake)
file(WRITE ${srvtallyCPackOptions}
     "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
     "  set(ENV{SOURCE_DATE_EPOCH} ${srvtallyChangelogEpoch})\n"
     "endif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${srvtallyCPackOptions})

include(CPack)
