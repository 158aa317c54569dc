# Every function the public headers declare is marked KVF_API, and the
# shared library exports exactly those functions and nothing else.

file(GLOB headers "${HEADER_DIR}/*.h")
set(declared "")
foreach(header IN LISTS headers)
  file(STRINGS "${header}" lines REGEX "^[A-Za-z_].* kvf_[a-z_]+\\(")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^KVF_API ")
      message(FATAL_ERROR "${header} declares a function not marked KVF_API:\n  ${line}")
    endif()
    if(line MATCHES " (kvf_[a-z_]+)\\(")
      list(APPEND declared "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
list(SORT declared)

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed: ${err}")
endif()
string(REPLACE "\n" ";" symbols "${out}")
set(exported "")
foreach(symbol IN LISTS symbols)
  # Text symbols only: a sanitizer build adds data symbols of its own.
  if(symbol MATCHES " [TW] (.+)$")
    set(name "${CMAKE_MATCH_1}")
    # Mangled names: _Z<length><name>...
    if(name MATCHES "^_Z([0-9]+)(.*)$")
      string(SUBSTRING "${CMAKE_MATCH_2}" 0 ${CMAKE_MATCH_1} name)
    endif()
    list(APPEND exported "${name}")
  endif()
endforeach()
list(SORT exported)

if(NOT declared STREQUAL exported)
  message(FATAL_ERROR "declared KVF_API:\n  ${declared}\nexported:\n  ${exported}")
endif()
