# cmake -DNM=nm -DLIBRARY=libkalvo_board.a -DPROGRAM=board_driver_alone -P driver_alone.cmake
# The driver's library neither defines nor references a symbol of the
# emulated board or of the real-port back end and its machine, and the
# program that links it alone runs.
execute_process(COMMAND ${NM} -C ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
# The check sees the driver at all.
foreach(entry board_init board_use_io port_in_byte)
  if(NOT symbols MATCHES " T ${entry}\\(")
    message(FATAL_ERROR "nm shows no ${entry} defined in ${LIBRARY}")
  endif()
endforeach()
# Defined or undefined: a name of the emulator (emu_, Emu...) or of the
# real-port back end and its machine.
string(REGEX MATCHALL
  "[^\n]* [A-Za-z] (emu_|Emu|machine_|port_backend|open_ports|grant_ports|map_window)[^\n]*"
  found "${symbols}")
if(found)
  list(JOIN found "\n  " found)
  message(FATAL_ERROR "the driver's library names the board behind it:\n  ${found}")
endif()

execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${status}): ${err}")
endif()
