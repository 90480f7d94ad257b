# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE): for
# the .deb, Depends from dpkg-shlibdeps over the binaries the package
# installs, listed one a line in CPACK_VST_EFFECTS_DEB_BINARIES.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps missing: install dpkg-dev")
endif()
file(STRINGS "${CPACK_VST_EFFECTS_DEB_BINARIES}" binaries)
foreach(binary IN LISTS binaries)
  if(NOT EXISTS "${binary}")
    message(FATAL_ERROR "${binary} is not built")
  endif()
endforeach()
# dpkg-shlibdeps wants to run in a source tree: an empty debian/control.
file(MAKE_DIRECTORY "${CPACK_VST_EFFECTS_SHLIBDEPS_DIR}/debian")
file(WRITE "${CPACK_VST_EFFECTS_SHLIBDEPS_DIR}/debian/control" "")
# For another architecture than the build machine's, dpkg-shlibdeps runs in
# that architecture's environment (it then reads the :arm64 libraries' symbol
# files, so those packages must be installed).
set(for_architecture)
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  find_program(DPKG_ARCHITECTURE dpkg-architecture REQUIRED)
  set(for_architecture "${DPKG_ARCHITECTURE}" -a${CPACK_DEBIAN_PACKAGE_ARCHITECTURE} -c)
endif()
execute_process(COMMAND ${for_architecture} "${DPKG_SHLIBDEPS}" -O ${binaries}
  WORKING_DIRECTORY "${CPACK_VST_EFFECTS_SHLIBDEPS_DIR}"
  OUTPUT_VARIABLE substvars ERROR_VARIABLE errors RESULT_VARIABLE failed)
if(failed OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps failed:\n${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
