# The Python package keeps its own copy of the extensions the library tries
# (python/kvf/pillow.py's EXTENSIONS, registered with Pillow before any
# library is loaded): it must equal the library's list (file_extensions in
# format/reader/lookup.cpp), the same names in the same order.

function(extensions_of file pattern out)
  file(READ "${file}" text)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "no extension list found in ${file}")
  endif()
  string(REGEX MATCHALL "\\.[a-z]+" names "${CMAKE_MATCH_1}")
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

extensions_of("${LIBRARY_SOURCE}" "file_extensions\\[extension_count\\] = {([^}]*)}" library)
extensions_of("${PYTHON_SOURCE}" "\nEXTENSIONS = \\(([^)]*)\\)" python)
list(LENGTH library count)
if(NOT count EQUAL 5)
  message(FATAL_ERROR "the library lists ${count} extensions: ${library}")
endif()
if(NOT library STREQUAL python)
  message(FATAL_ERROR "the Python package's extensions (${python}) are not the library's "
                      "(${library})")
endif()
