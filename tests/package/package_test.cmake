# Builds the Debian package, unpacks it into WORK_DIR/root and checks that
# it holds both programs and both manual pages, and that the unpacked
# programs run on SAMPLE and print only their own output.

function(fail what)
  message(FATAL_ERROR "${what}")
endfunction()

# Runs a command; fails the test unless it exits with status 0.
function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("${ARGN} failed (${status}):\n${out}\n${err}")
  endif()
endfunction()

# Runs an unpacked program with standard input empty, stores its standard
# output in ${output}, and fails unless it exits with 0 and prints nothing
# on standard error.
function(run_program output)
  execute_process(COMMAND ${ARGN} INPUT_FILE /dev/null
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("${ARGN} exited with ${status}:\n${out}\n${err}")
  endif()
  if(NOT err STREQUAL "")
    fail("${ARGN} printed on standard error:\n${err}")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

run_checked("${CPACK_COMMAND}" -G DEB --config "${CPACK_CONFIG}" -B "${WORK_DIR}/out")
file(GLOB packages "${WORK_DIR}/out/*.deb")
list(LENGTH packages package_count)
if(NOT package_count EQUAL 1)
  fail("expected one Debian package, found: ${packages}")
endif()
run_checked("${DPKG_DEB_COMMAND}" -x "${packages}" "${WORK_DIR}/root")

set(root "${WORK_DIR}/root")
foreach(program kvfinfo minishow kvfstamp)
  if(NOT EXISTS "${root}/usr/bin/${program}")
    fail("the package holds no /usr/bin/${program}")
  endif()
  file(GLOB page "${root}/usr/share/man/man1/${program}.1*")
  if(page STREQUAL "")
    fail("the package holds no manual page for ${program}")
  endif()
endforeach()

# The programs read nothing but the board variables; none of them is set.
foreach(variable KALVO KALVO+ KALVOSET KALVO_IO KALVO_SIM KALVO_SIM_PORT KALVO_SIM_SEGMENT
                 KALVO_SIM_TRACE KALVO_SIM_DUMP KALVO_SIM_SNAPSHOT KALVO_SIM_DISPLAY)
  unset(ENV{${variable}})
endforeach()

run_program(report "${root}/usr/bin/kvfinfo" "${SAMPLE}")
set(banner "kvfinfo 1.0: report on one KVF image file\nKVF File: ${SAMPLE}\n")
string(FIND "${report}" "${banner}" at)
if(NOT at EQUAL 0)
  fail("kvfinfo's report does not begin with its banner and the file name:\n${report}")
endif()
string(FIND "${report}" "***** Extended KVF Fields *****" at)
if(at EQUAL -1)
  fail("kvfinfo did not report the sample's extension area:\n${report}")
endif()

# On the emulated board minishow draws the stamp and says nothing more.
run_program(shown "${root}/usr/bin/minishow" "${SAMPLE}" 2)
set(expected "minishow 1.0: KVF postage stamp viewer\nImage File: ${SAMPLE}\n")
if(NOT shown STREQUAL expected)
  fail("minishow printed:\n${shown}\ninstead of:\n${expected}")
endif()

# kvfstamp writes the stamp as a PNG and says nothing.
run_program(stamped "${root}/usr/bin/kvfstamp" -o "${WORK_DIR}/stamp.png" "${SAMPLE}")
file(READ "${WORK_DIR}/stamp.png" signature LIMIT 4 HEX)
if(NOT stamped STREQUAL "" OR NOT signature STREQUAL "89504e47")
  fail("kvfstamp printed '${stamped}' and wrote no PNG")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
