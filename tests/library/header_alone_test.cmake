# kvf.h included alone compiles as C99 with -Wall -Wextra -pedantic -Werror,
# and so do kvf.h and kvf.hpp as C++17.

function(compile)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/alone.c" "#include <kvf/kvf.h>\nint main(void) { return kvf_version() == KVF_VERSION ? 0 : 1; }\n")
compile("${CC}" -std=c99 -Wall -Wextra -pedantic -Werror -fsyntax-only -I "${INCLUDE_DIR}"
        "${WORK_DIR}/alone.c")
foreach(header kvf.h kvf.hpp)
  string(MAKE_C_IDENTIFIER "${header}" stem)
  file(WRITE "${WORK_DIR}/${stem}.cpp" "#include <kvf/${header}>\n")
  compile("${CXX}" -std=c++17 -Wall -Wextra -pedantic -Werror -fsyntax-only -I "${INCLUDE_DIR}"
          "${WORK_DIR}/${stem}.cpp")
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
