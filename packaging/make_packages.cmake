# Builds the Debian packages as a distribution builds its own: a Release
# build for /usr with the flags dpkg-buildflags gives (every hardening
# feature: fortify, stack protector, format security, relro and bindnow),
# then cpack, one package per install component, into BUILD_DIR/packages.
#   cmake -DSOURCE_DIR=<source> -DBUILD_DIR=<build> -P make_packages.cmake
cmake_minimum_required(VERSION 3.16)
foreach(variable SOURCE_DIR BUILD_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make_packages.cmake needs -D${variable}=...")
  endif()
endforeach()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
get_filename_component(BUILD_DIR "${BUILD_DIR}" ABSOLUTE)

function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}\n${err}")
  endif()
endfunction()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(FATAL_ERROR "dpkg-buildflags not found (apt-get install dpkg-dev)")
endif()
set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${DPKG_BUILDFLAGS} --get ${kind} WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE ${kind} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
endforeach()

include(ProcessorCount)
ProcessorCount(jobs)
if(jobs EQUAL 0)
  set(jobs 2)
endif()

run_checked(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BUILD_DIR}"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
  -DKVF_TESTS=OFF -DKVF_BENCHMARKS=OFF -DKVF_STATIC=OFF -DKVF_TIFF=ON
  "-DCMAKE_CXX_FLAGS=${CPPFLAGS} ${CXXFLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LDFLAGS}"
  "-DCMAKE_SHARED_LINKER_FLAGS=${LDFLAGS}"
  "-DCMAKE_MODULE_LINKER_FLAGS=${LDFLAGS}")
run_checked(${CMAKE_COMMAND} --build "${BUILD_DIR}" --parallel ${jobs})
file(GLOB old_packages "${BUILD_DIR}/packages/*.deb")
if(old_packages)
  file(REMOVE ${old_packages})
endif()
get_filename_component(cmake_folder "${CMAKE_COMMAND}" DIRECTORY)
find_program(CPACK_COMMAND cpack HINTS "${cmake_folder}" NO_DEFAULT_PATH)
run_checked(${CPACK_COMMAND} -G DEB --config "${BUILD_DIR}/CPackConfig.cmake")
file(GLOB packages "${BUILD_DIR}/packages/*.deb")
string(REPLACE ";" "\n  " listed "${packages}")
message(STATUS "Debian packages:\n  ${listed}")
