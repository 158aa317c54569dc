# Installs libkvf's two components into WORK_DIR/prefix, checks that each
# installed header compiles alone with every warning as an error, and
# builds and runs the example against the installed library twice: through
# find_package(kvf) and through pkg-config.

function(fail what)
  message(FATAL_ERROR "${what}")
endfunction()

# Runs a command; fails the test unless it exits with 0.  Its standard
# output goes into ${output} when that is given.
function(run_checked output)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("${ARGN} failed (${status}):\n${out}\n${err}")
  endif()
  if(output)
    set(${output} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# Runs a built example on each sample and compares its output.
function(check_example program)
  foreach(sample IN LISTS SAMPLES)
    get_filename_component(name "${sample}" NAME)
    file(SIZE "${sample}" size)
    run_checked(out ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${prefix}/${LIBDIR}"
                "${program}" "${sample}")
    set(expected "${sample}: ${size} bytes, ${EXPECTED_${name}}\n")
    if(NOT out STREQUAL expected)
      fail("${program} printed\n${out}instead of\n${expected}")
    endif()
  endforeach()
  run_checked(dynamic "${READELF}" -d "${program}")
  if(NOT dynamic MATCHES "\\[libkvf\\.so\\.1\\]")
    fail("${program} is not linked against libkvf.so.1:\n${dynamic}")
  endif()
endfunction()

set(SAMPLES "${SAMPLE_DIR}/extended.kvf" "${SAMPLE_DIR}/truecolor.kvf")
set(EXPECTED_extended.kvf "128 x 96 pixels, postage stamp 64 x 48")
set(EXPECTED_truecolor.kvf "128 x 96 pixels, no postage stamp")
separate_arguments(extra_flags UNIX_COMMAND "${EXTRA_FLAGS}")

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
foreach(component libkvf1 libkvf-dev)
  run_checked("" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
              --component ${component})
endforeach()

# The runtime component holds the versioned library alone.
if(NOT EXISTS "${prefix}/${LIBDIR}/libkvf.so.1" OR NOT EXISTS "${prefix}/${LIBDIR}/libkvf.a")
  fail("libkvf.so.1 or libkvf.a is not installed in ${prefix}/${LIBDIR}")
endif()

file(GLOB headers RELATIVE "${prefix}/include" "${prefix}/include/kvf/*.h")
list(LENGTH headers header_count)
if(header_count LESS 7)
  fail("installed headers: ${headers}")
endif()
foreach(header IN LISTS headers)
  string(MAKE_C_IDENTIFIER "${header}" stem)
  file(WRITE "${WORK_DIR}/headers/${stem}.cpp" "#include <${header}>\n")
  run_checked("" "${CXX}" -std=c++17 -Wall -Wextra -pedantic -Werror -fsyntax-only
              -I "${prefix}/include" "${WORK_DIR}/headers/${stem}.cpp")
endforeach()

run_checked("" ${CMAKE_COMMAND} -S "${EXAMPLE_DIR}" -B "${WORK_DIR}/find-package"
            "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX}"
            "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS} -Wall -Wextra -Werror")
run_checked("" ${CMAKE_COMMAND} --build "${WORK_DIR}/find-package")
check_example("${WORK_DIR}/find-package/kvf_summary")

run_checked(flags ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig"
            "${PKG_CONFIG}" --cflags --libs kvf)
separate_arguments(flags UNIX_COMMAND "${flags}")
file(MAKE_DIRECTORY "${WORK_DIR}/pkg-config")
run_checked("" "${CXX}" -std=c++17 -Wall -Wextra -Werror ${extra_flags}
            "${EXAMPLE_DIR}/kvf_summary.cpp" ${flags} -o "${WORK_DIR}/pkg-config/kvf_summary")
check_example("${WORK_DIR}/pkg-config/kvf_summary")

file(REMOVE_RECURSE "${WORK_DIR}")
