# Configures SOURCE_DIR twice in WORK_DIR with GoogleTest hidden
# (CMAKE_DISABLE_FIND_PACKAGE_GTest) and checks:
# - KVF_TESTS unset: the configuration succeeds, says that the tests are
#   off, has the programs and the library among its targets and no test;
# - KVF_TESTS=ON: it fails, naming GoogleTest.
cmake_minimum_required(VERSION 3.19)

function(fail what)
  message(FATAL_ERROR "${what}")
endfunction()

# Configures into WORK_DIR/${name} with the extra arguments; the status and
# the whole output (standard output and error) go to ${name}_status and
# ${name}_output.  The file API's code model is asked for first, so that the
# targets can be read generator-independently.
function(configure name)
  set(build "${WORK_DIR}/${name}")
  file(MAKE_DIRECTORY "${build}/.cmake/api/v1/query")
  file(TOUCH "${build}/.cmake/api/v1/query/codemodel-v2")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
                          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                          -DKVF_BENCHMARKS=OFF ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${name}_status "${status}" PARENT_SCOPE)
  set(${name}_output "${out}${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")

configure(unset)
if(NOT unset_status EQUAL 0)
  fail("without GoogleTest and KVF_TESTS unset, the configuration failed:\n${unset_output}")
endif()
if(NOT unset_output MATCHES "Tests are off: GoogleTest or the JSON parser is not installed")
  fail("without GoogleTest the configuration did not say that the tests are off:\n${unset_output}")
endif()
if(EXISTS "${WORK_DIR}/unset/tests/CTestTestfile.cmake")
  fail("without GoogleTest the configuration still holds the tests")
endif()

# The targets of the code model's one configuration.
file(GLOB codemodel "${WORK_DIR}/unset/.cmake/api/v1/reply/codemodel-v2-*.json")
if(NOT codemodel)
  fail("the configuration wrote no code model")
endif()
file(READ "${codemodel}" model)
string(JSON configuration GET "${model}" configurations 0)
string(JSON count LENGTH "${configuration}" targets)
set(targets)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON target GET "${configuration}" targets ${index} name)
  list(APPEND targets ${target})
endforeach()
foreach(expected kvfinfo minishow kvfstamp kvfconvert kvf-thumbnailer kvf_shared kvf_core)
  if(NOT expected IN_LIST targets)
    fail("without GoogleTest there is no target ${expected} among: ${targets}")
  endif()
endforeach()

configure(required -DKVF_TESTS=ON)
if(required_status EQUAL 0)
  fail("without GoogleTest, KVF_TESTS=ON configured:\n${required_output}")
endif()
if(NOT required_output MATCHES "KVF_TESTS is ON, and the tests need GoogleTest")
  fail("without GoogleTest, KVF_TESTS=ON failed without naming GoogleTest:\n${required_output}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
