# Run by cpack after it has installed the files into its staging folder
# (CPACK_PRE_BUILD_SCRIPTS): strips them as Debian's packaging tools do.
# Programs lose their symbols, shared libraries the symbols not needed for
# linking, static archives their debugging sections; all of them lose the
# .comment and .note sections, which say only how they were built.
find_program(KVF_STRIP NAMES strip REQUIRED)
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 8 HEX)
  set(options)
  if(magic MATCHES "^7f454c46")
    if(file MATCHES "\\.so(\\.[0-9]+)*$")
      set(options --strip-unneeded)
    else()
      set(options --strip-all)
    endif()
  elseif(magic STREQUAL "213c617263683e0a")
    set(options --strip-debug --enable-deterministic-archives)
  else()
    continue()
  endif()
  execute_process(COMMAND ${KVF_STRIP} ${options} --remove-section=.comment --remove-section=.note "${file}"
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip failed on ${file}:\n${errors}")
  endif()
endforeach()
