# Reads LIST (one line a program: its name | the targets it links, at any
# depth | the object folders of those built in this tree; commas between
# items) and the compiler's dependency files in those folders.  A program
# not in CLASSIC_PROGRAMS must link neither kvf_internal nor kvf_classic,
# and none of its objects may have included a file under FORMAT_DIR; each
# of CLASSIC_PROGRAMS must be seen doing both, or the check sees nothing.

cmake_policy(SET CMP0057 NEW)

string(REPLACE "," ";" classic_programs "${CLASSIC_PROGRAMS}")
file(STRINGS "${LIST}" lines)
set(failures "")
set(checked 0)
foreach(line IN LISTS lines)
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 program)
  list(GET fields 1 closure)
  list(GET fields 2 object_dirs)
  string(REPLACE "," ";" closure "${closure}")
  string(REPLACE "," ";" object_dirs "${object_dirs}")

  set(internal_links "")
  foreach(forbidden kvf_internal kvf_classic)
    if(forbidden IN_LIST closure)
      list(APPEND internal_links ${forbidden})
    endif()
  endforeach()

  set(internal_headers "")
  set(depfiles 0)
  foreach(dir IN LISTS object_dirs)
    file(GLOB_RECURSE found "${dir}/*.o.d")
    foreach(depfile IN LISTS found)
      math(EXPR depfiles "${depfiles} + 1")
      file(READ "${depfile}" deps)
      # Paths as the compiler spelt them ("kvfstamp/../format/..."): each
      # that may lie under format/ is resolved before it is compared.
      string(REGEX MATCHALL "[^ \\\\\n]*format/[^ \\\\\n]+" candidates "${deps}")
      foreach(candidate IN LISTS candidates)
        get_filename_component(resolved "${candidate}" REALPATH)
        string(FIND "${resolved}" "${FORMAT_DIR}/" at)
        if(at EQUAL 0)
          list(APPEND internal_headers "${depfile} includes ${resolved}")
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(depfiles EQUAL 0)
    string(APPEND failures "${program}: no dependency file found in ${object_dirs}\n")
  endif()

  if(program IN_LIST classic_programs)
    if(NOT internal_links OR NOT internal_headers)
      string(APPEND failures "${program}: not seen reaching the internal headers; "
                             "the check would miss a program that does\n")
    endif()
  else()
    if(internal_links)
      string(APPEND failures "${program} links ${internal_links}\n")
    endif()
    foreach(entry IN LISTS internal_headers)
      string(APPEND failures "${program}: ${entry}\n")
    endforeach()
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()
if(checked LESS 7)
  string(APPEND failures "only ${checked} programs listed in ${LIST}\n")
endif()
if(failures)
  message(FATAL_ERROR "Only <kvf/kvf.h> and <kvf/kvf.hpp> for these programs:\n${failures}")
endif()
