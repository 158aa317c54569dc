# Read by cpack when it starts (CPACK_PROJECT_CONFIG_FILE), with
# KVF_SHARED_LIBRARY_FILES naming the built shared libraries and
# KVF_PROGRAM_FILES the built programs:
# - the Depends of the libkvf2 package, from the shared libraries that the
#   library needs, as dpkg-shlibdeps finds them;
# - its symbols file, every exported symbol at this version;
# - libkvf2 of this version among the Depends of kvftools when a program
#   needs the shared library (the programs may link its archive instead).
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT KVF_SHARED_LIBRARY_FILES)
  return()
endif()

# Runs a dpkg tool in a folder with an empty debian/control, as they need.
function(kvf_run_dpkg_tool output)
  set(work "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/library-package")
  file(MAKE_DIRECTORY "${work}/debian")
  file(WRITE "${work}/debian/control" "")
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${work}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE errors)
  file(REMOVE_RECURSE "${work}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${errors}")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

find_program(KVF_SHLIBDEPS dpkg-shlibdeps)
find_program(KVF_GENSYMBOLS dpkg-gensymbols)
find_program(KVF_READELF readelf)
if(NOT KVF_SHLIBDEPS OR NOT KVF_GENSYMBOLS OR NOT KVF_READELF)
  message(FATAL_ERROR "dpkg-shlibdeps, dpkg-gensymbols (dpkg-dev) and readelf (binutils) "
                      "are needed to make the Debian packages")
endif()

kvf_run_dpkg_tool(depends ${KVF_SHLIBDEPS} -O ${KVF_SHARED_LIBRARY_FILES})
if(NOT depends MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps gave no Depends for ${KVF_SHARED_LIBRARY_FILES}")
endif()
set(CPACK_DEBIAN_LIBKVF2_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")

set(arguments)
foreach(library IN LISTS KVF_SHARED_LIBRARY_FILES)
  list(APPEND arguments "-e${library}")
endforeach()
kvf_run_dpkg_tool(symbols ${KVF_GENSYMBOLS} -q -plibkvf2 -v${CPACK_PACKAGE_VERSION} ${arguments} -O)
# Packages that build against the library name the development package.
string(FIND "${symbols}" "\n" end_of_first_line)
math(EXPR rest_start "${end_of_first_line} + 1")
string(SUBSTRING "${symbols}" 0 ${rest_start} first_line)
string(SUBSTRING "${symbols}" ${rest_start} -1 rest)
set(symbols "${first_line}* Build-Depends-Package: libkvf-dev\n${rest}")
file(WRITE "${KVF_SYMBOLS_FILE}" "${symbols}")

# The libraries' names as programs record them.
set(sonames)
foreach(library IN LISTS KVF_SHARED_LIBRARY_FILES)
  execute_process(COMMAND ${KVF_READELF} -d "${library}" OUTPUT_VARIABLE dynamic)
  if(dynamic MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]*)\\]")
    list(APPEND sonames "${CMAKE_MATCH_1}")
  endif()
endforeach()
foreach(program IN LISTS KVF_PROGRAM_FILES)
  execute_process(COMMAND ${KVF_READELF} -d "${program}" OUTPUT_VARIABLE dynamic)
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed "${dynamic}")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" name "${entry}")
    list(FIND sonames "${name}" at)
    if(at GREATER -1)
      set(CPACK_DEBIAN_KVFTOOLS_PACKAGE_DEPENDS "libkvf2 (= ${CPACK_PACKAGE_VERSION})")
    endif()
  endforeach()
endforeach()
