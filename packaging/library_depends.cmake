# Read by cpack when it starts (CPACK_PROJECT_CONFIG_FILE): the Depends of
# the libkvf1 package, from the shared libraries that the built library
# needs, as dpkg-shlibdeps finds them.  KVF_SHARED_LIBRARY_FILES names the
# built shared libraries.
if(CPACK_GENERATOR STREQUAL "DEB" AND KVF_SHARED_LIBRARY_FILES)
  find_program(KVF_SHLIBDEPS dpkg-shlibdeps)
  if(NOT KVF_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) is needed to make the Debian packages")
  endif()
  # dpkg-shlibdeps runs in a folder with a debian/control file.
  set(work "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/library-depends")
  file(MAKE_DIRECTORY "${work}/debian")
  file(WRITE "${work}/debian/control" "")
  execute_process(COMMAND ${KVF_SHLIBDEPS} -O ${KVF_SHARED_LIBRARY_FILES}
                  WORKING_DIRECTORY "${work}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  file(REMOVE_RECURSE "${work}")
  if(NOT status EQUAL 0 OR NOT output MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps failed on ${KVF_SHARED_LIBRARY_FILES}:\n${errors}")
  endif()
  set(CPACK_DEBIAN_LIBKVF1_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
