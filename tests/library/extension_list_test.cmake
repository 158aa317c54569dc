# The extensions the library tries (file_extensions in
# format/reader/lookup.cpp) are written out again where the library cannot
# be asked: the Python package's copy (python/kvf/pillow.py's EXTENSIONS,
# registered with Pillow before any library is loaded) must equal it, the
# same names in the same order; with DESKTOP_SOURCES, the names the Qt
# plugin takes for KVF names, the GdkPixbuf loader's and the MIME type's
# globs must be the same names, in any order.
#   -DLIBRARY_SOURCE=... -DPYTHON_SOURCE=...
#   -DLIBRARY_SOURCE=... -DQT_SOURCE=... -DPIXBUF_SOURCE=... -DMIME_SOURCE=... -DDESKTOP_SOURCES=ON

# The names (".kvf", ...) that `names` matches inside the part of FILE that
# `pattern`'s first group captures (the whole file for an empty pattern).
function(extensions_of file pattern names out)
  file(READ "${file}" text)
  if(pattern STREQUAL "")
    set(CMAKE_MATCH_1 "${text}")
  elseif(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "no extension list found in ${file}")
  endif()
  string(REGEX MATCHALL "${names}" found "${CMAKE_MATCH_1}")
  set(result "")
  foreach(name IN LISTS found)
    string(REGEX REPLACE "^.*[^a-z]([a-z]+)[^a-z]*$" ".\\1" name "x${name}")
    list(APPEND result "${name}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

extensions_of("${LIBRARY_SOURCE}" "file_extensions\\[extension_count\\] = {([^}]*)}"
              "\\.[a-z]+" library)
list(LENGTH library count)
if(NOT count EQUAL 5)
  message(FATAL_ERROR "the library lists ${count} extensions: ${library}")
endif()

if(NOT DESKTOP_SOURCES)
  extensions_of("${PYTHON_SOURCE}" "\nEXTENSIONS = \\(([^)]*)\\)" "\\.[a-z]+" python)
  if(NOT library STREQUAL python)
    message(FATAL_ERROR "the Python package's extensions (${python}) are not the library's "
                        "(${library})")
  endif()
  return()
endif()

extensions_of("${QT_SOURCE}" "bool has_kvf_name\\([^)]*\\) {([^}]*)}" "\"[a-z]+\"" qt)
extensions_of("${PIXBUF_SOURCE}" "gchar\\* extensions\\[\\] = {([^;]*)};" "\"[a-z]+\"" pixbuf)
extensions_of("${MIME_SOURCE}" "" "pattern=\"\\*\\.[a-z]+\"" mime)
list(SORT library)
foreach(copy "Qt plugin:qt" "GdkPixbuf loader:pixbuf" "MIME type:mime")
  string(REPLACE ":" ";" copy "${copy}")
  list(GET copy 0 what)
  list(GET copy 1 variable)
  set(names ${${variable}})
  list(SORT names)
  if(NOT names STREQUAL library)
    message(FATAL_ERROR "the ${what}'s extensions (${names}) are not the library's (${library})")
  endif()
endforeach()
