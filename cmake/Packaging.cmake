# Install rules and the Debian package: the program goes to bin/ and its
# manual page to share/man/man1/ under the install prefix; `cpack -G DEB`
# in the build folder packs the same two files under /usr.
include(GNUInstallDirs)

install(TARGETS srvtally RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/srvtally.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME srvtally)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "SRVTALLY developers")
set(CPACK_PACKAGE_CONTACT "SRVTALLY developers <srvtally@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert network file server load test data to spreadsheet lines")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "srvtally reads the binary server data file that a load test of a network\n"
    "file server leaves behind and writes one line per sample, or per median\n"
    "of a group of samples: a utilization figure and six counters, comma- or\n"
    "tab-separated for a spreadsheet or in aligned columns for the screen,\n"
    "followed by a test summary with the range of every counter.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})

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

include(CPack)
