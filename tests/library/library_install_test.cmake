# Installs libkvf's two components into WORK_DIR/prefix, checks that only
# kvf.h and kvf.hpp are installed and that each compiles alone with every
# warning as an error, and builds and runs the examples against the
# installed library through find_package(kvf) and through pkg-config, from
# C and from C++; kvf.pc gives canonical paths, and a private prefix moved
# after its install is still used through pkg-config's --define-prefix.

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

# Runs a built kvf_summary on each sample and compares its output.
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
  if(NOT dynamic MATCHES "\\[libkvf\\.so\\.2\\]")
    fail("${program} is not linked against libkvf.so.2:\n${dynamic}")
  endif()
endfunction()

set(SAMPLES "${SAMPLE_DIR}/extended.kvf" "${SAMPLE_DIR}/truecolor.kvf")
set(EXPECTED_extended.kvf "128 x 96 pixels, valid, postage stamp 64 x 48")
set(EXPECTED_truecolor.kvf "128 x 96 pixels, valid, no postage stamp")
separate_arguments(extra_flags UNIX_COMMAND "${EXTRA_FLAGS}")

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
foreach(component libkvf2 libkvf-dev)
  run_checked("" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
              --component ${component})
endforeach()

if(NOT EXISTS "${prefix}/${LIBDIR}/libkvf.so.2" OR NOT EXISTS "${prefix}/${LIBDIR}/libkvf.a")
  fail("libkvf.so.2 or libkvf.a is not installed in ${prefix}/${LIBDIR}")
endif()

# The C interface and its C++ layer, and nothing of the internal layer.
file(GLOB_RECURSE headers RELATIVE "${prefix}/include" "${prefix}/include/*")
list(SORT headers)
if(NOT headers STREQUAL "kvf/kvf.h;kvf/kvf.hpp")
  fail("installed headers: ${headers}")
endif()
file(WRITE "${WORK_DIR}/headers/kvf_h.c" "#include <kvf/kvf.h>\n")
run_checked("" "${CC}" -std=c99 -Wall -Wextra -pedantic -Werror -fsyntax-only
            -I "${prefix}/include" "${WORK_DIR}/headers/kvf_h.c")
foreach(header kvf.h kvf.hpp)
  string(MAKE_C_IDENTIFIER "${header}" stem)
  file(WRITE "${WORK_DIR}/headers/${stem}.cpp" "#include <kvf/${header}>\n")
  run_checked("" "${CXX}" -std=c++17 -Wall -Wextra -pedantic -Werror -fsyntax-only
              -I "${prefix}/include" "${WORK_DIR}/headers/${stem}.cpp")
endforeach()

# Through find_package(kvf): the examples' own project.
run_checked("" ${CMAKE_COMMAND} -S "${EXAMPLE_DIR}" -B "${WORK_DIR}/find-package"
            "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_CXX_COMPILER=${CXX}"
            "-DCMAKE_C_FLAGS=${EXTRA_FLAGS} -Wall -Wextra -Werror"
            "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS} -Wall -Wextra -Werror")
run_checked("" ${CMAKE_COMMAND} --build "${WORK_DIR}/find-package")
check_example("${WORK_DIR}/find-package/kvf_summary")

# Through pkg-config: the C example as C and as C++, and a program on the
# C++ layer, which names the stamp as the C example does.
# kvf.pc names the prefix's folders canonically, without "..".
run_checked(flags ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig"
            "${PKG_CONFIG}" --cflags --libs kvf)
string(STRIP "${flags}" stripped)
if(NOT stripped STREQUAL "-I${prefix}/include -L${prefix}/${LIBDIR} -lkvf")
  fail("pkg-config --cflags --libs kvf gives ${stripped}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
file(MAKE_DIRECTORY "${WORK_DIR}/pkg-config")
run_checked("" "${CC}" -std=c99 -Wall -Wextra -Werror ${extra_flags}
            "${EXAMPLE_DIR}/kvf_summary.c" ${flags} -o "${WORK_DIR}/pkg-config/kvf_summary")
check_example("${WORK_DIR}/pkg-config/kvf_summary")
run_checked("" "${CXX}" -std=c++17 -Wall -Wextra -Werror ${extra_flags} -x c++
            "${EXAMPLE_DIR}/kvf_summary.c" -x none ${flags} -o "${WORK_DIR}/pkg-config/kvf_summary_cxx")
check_example("${WORK_DIR}/pkg-config/kvf_summary_cxx")
file(WRITE "${WORK_DIR}/pkg-config/stamp.cpp" [=[
#include <kvf/kvf.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const kvf::Reader reader = kvf::Reader::open_path(argv[1]);
    if (!reader) return 1;
    const auto stamp = reader.stamp_size();
    std::printf("%s: %llu bytes, %u x %u pixels, %s, ", argv[1],
                static_cast<unsigned long long>(reader.file_size()), unsigned{reader.header()->width},
                unsigned{reader.header()->height}, kvf::verdict_name(reader.verdict()).data());
    if (stamp) {
        std::printf("postage stamp %u x %u\n", unsigned(stamp.value.width), unsigned(stamp.value.height));
    } else {
        std::printf("no postage stamp\n");
    }
    return 0;
}
]=])
run_checked("" "${CXX}" -std=c++17 -Wall -Wextra -Werror ${extra_flags}
            "${WORK_DIR}/pkg-config/stamp.cpp" ${flags} -o "${WORK_DIR}/pkg-config/stamp")
check_example("${WORK_DIR}/pkg-config/stamp")

# A prefix moved after its install, used through --define-prefix (the
# prefix/lib/pkgconfig layout of a private prefix).
if(LIBDIR STREQUAL "lib")
  file(RENAME "${prefix}" "${WORK_DIR}/moved")
  set(prefix "${WORK_DIR}/moved")
  run_checked(flags ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${prefix}/lib/pkgconfig"
              "${PKG_CONFIG}" --define-prefix --cflags --libs kvf)
  string(STRIP "${flags}" stripped)
  if(NOT stripped STREQUAL "-I${prefix}/include -L${prefix}/lib -lkvf")
    fail("pkg-config --define-prefix --cflags --libs kvf gives ${stripped} for the moved prefix")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run_checked("" "${CC}" -std=c99 -Wall -Wextra -Werror ${extra_flags}
              "${EXAMPLE_DIR}/kvf_summary.c" ${flags} -o "${WORK_DIR}/pkg-config/kvf_summary_moved")
  check_example("${WORK_DIR}/pkg-config/kvf_summary_moved")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
