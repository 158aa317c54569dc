# Makes the Debian packages with packaging/make_packages.cmake in BUILD_DIR,
# unpacks each into WORK_DIR/root and checks them:
# - one package per name in PACKAGES, each with its copyright file and
#   compressed changelog, every lintian tag absent (informational ones
#   included, but for those named in docs/building.md);
# - kvftools holds each program in PROGRAMS with its compressed manual
#   page, depends on the shared libraries its programs link, and its
#   programs run from the unpacked root (with the unpacked library) and
#   print only their own output;
# - with kvf-thumbnailer among the programs, kvftools holds the MIME type
#   and the thumbnailer entry, and Gio, given the unpacked share/ (its MIME
#   database built in a copy), names a file of each extension image/x-kvf;
# - libkvf2 runs ldconfig through a trigger and has no maintainer scripts;
# - libkvf2's symbols file lists every function at its node; libkvf-dev
#   holds kvf.h and kvf.hpp alone, both libraries, the CMake files and kvf.pc;
# - the libkvf examples build against the unpacked libkvf-dev, through
#   find_package(kvf) and through pkg-config, and kvf_summary runs; kvf.pc
#   names /usr's folders so that pkg-config leaves them out;
# - libkvf-dev holds the library's manual page kvf(3) and its documents;
# - kvftools recommends shared-mime-info; each desktop plugin's package
#   depends on libkvf2 of its version, holds its module in the toolkit's plugin
#   folder (QT5_PLUGIN_DIR, QT6_PLUGIN_DIR, PIXBUF_LOADER_DIR) and no
#   maintainer script (GdkPixbuf's own package refreshes its cache by a
#   trigger), and the sample loads through the unpacked module alone: by
#   QT5_LOAD_IMAGE and QT6_LOAD_IMAGE with
#   Qt's plugin search limited to the unpacked folder, and by GdkPixbuf
#   under /usr/bin/python3 (PIXBUF_CHECK) with a loaders cache made by
#   PIXBUF_QUERY_LOADERS over the unpacked module and the MIME database
#   of the unpacked kvftools.
cmake_minimum_required(VERSION 3.16)

function(fail what)
  message(FATAL_ERROR "${what}")
endfunction()

# Runs a command; fails the test unless it exits with status 0.  Its
# standard output goes to ${output} when that is given.
function(run_checked)
  cmake_parse_arguments(run "" "OUTPUT" "" ${ARGN})
  execute_process(COMMAND ${run_UNPARSED_ARGUMENTS} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("${run_UNPARSED_ARGUMENTS} failed (${status}):\n${out}\n${err}")
  endif()
  if(run_OUTPUT)
    set(${run_OUTPUT} "${out}" PARENT_SCOPE)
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
set(root "${WORK_DIR}/root")
file(MAKE_DIRECTORY "${WORK_DIR}/control")

run_checked(${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DBUILD_DIR=${BUILD_DIR}
            -P ${SOURCE_DIR}/packaging/make_packages.cmake)

# ---- the package files, their control files and their documents ----
file(GLOB debs "${BUILD_DIR}/packages/*.deb")
set(found)
foreach(deb IN LISTS debs)
  get_filename_component(name "${deb}" NAME)
  string(REGEX REPLACE "_.*" "" package "${name}")
  list(APPEND found ${package})
endforeach()
list(SORT found)
set(expected ${PACKAGES})
list(SORT expected)
if(NOT found STREQUAL expected)
  fail("expected the packages ${expected}, cpack made: ${debs}")
endif()

foreach(package IN LISTS PACKAGES)
  file(GLOB deb "${BUILD_DIR}/packages/${package}_${VERSION}_*.deb")
  if(NOT deb)
    fail("no ${package} package of version ${VERSION} (a native version, no revision)")
  endif()
  set(deb_${package} "${deb}")
  run_checked(${DPKG_DEB_COMMAND} -x "${deb}" "${root}")
  run_checked(${DPKG_DEB_COMMAND} -e "${deb}" "${WORK_DIR}/control/${package}")
  foreach(document copyright changelog.gz)
    if(NOT EXISTS "${root}/usr/share/doc/${package}/${document}")
      fail("${package} holds no /usr/share/doc/${package}/${document}")
    endif()
  endforeach()
  run_checked(${DPKG_DEB_COMMAND} -f "${deb}" Depends OUTPUT depends_${package})
endforeach()

if(NOT depends_kvftools MATCHES "libc6 \\(>= " OR NOT depends_kvftools MATCHES "libpng16-16")
  fail("kvftools' Depends do not come from the libraries its programs link: ${depends_kvftools}")
endif()
foreach(program IN LISTS PROGRAMS)
  if(NOT EXISTS "${root}/usr/bin/${program}")
    fail("the kvftools package holds no /usr/bin/${program}")
  endif()
  if(NOT EXISTS "${root}/usr/share/man/man1/${program}.1.gz")
    fail("the kvftools package holds no /usr/share/man/man1/${program}.1.gz")
  endif()
endforeach()

# ---- the shared library's package ----
set(library_path "")
if("libkvf2" IN_LIST PACKAGES)
  set(control "${WORK_DIR}/control/libkvf2")
  file(READ "${control}/triggers" triggers)
  if(NOT triggers STREQUAL "activate-noawait ldconfig\n")
    fail("libkvf2's triggers file says:\n${triggers}")
  endif()
  foreach(script preinst postinst prerm postrm)
    if(EXISTS "${control}/${script}")
      fail("libkvf2 has a ${script} script; ldconfig runs through its trigger")
    endif()
  endforeach()
  if(NOT EXISTS "${control}/shlibs")
    fail("libkvf2 has no shlibs file")
  endif()
  # Its symbols file: every function at the interface's version node, none
  # of the internal layer.
  file(STRINGS "${control}/symbols" symbols)
  list(GET symbols 0 first)
  if(NOT first STREQUAL "libkvf.so.2 libkvf2 #MINVER#")
    fail("libkvf2's symbols file begins with: ${first}")
  endif()
  list(REMOVE_AT symbols 0)
  set(functions 0)
  foreach(line IN LISTS symbols)
    if(line MATCHES "^\\* ")
      continue()
    endif()
    if(line MATCHES "^ kvf_[a-z_0-9]+@LIBKVF_2(\\.[0-9]+)? ${VERSION}$")
      math(EXPR functions "${functions} + 1")
    elseif(NOT line MATCHES "^ LIBKVF_2(\\.[0-9]+)?@LIBKVF_2(\\.[0-9]+)? ${VERSION}$")
      fail("libkvf2's symbols file lists: ${line}")
    endif()
  endforeach()
  if(functions LESS 30)
    fail("libkvf2's symbols file lists only ${functions} functions")
  endif()
  if(NOT depends_libkvf2 MATCHES "libc6 \\(>= ")
    fail("libkvf2's Depends do not come from the libraries it links: ${depends_libkvf2}")
  endif()
  file(GLOB_RECURSE library "${root}/usr/lib/libkvf.so.2")
  if(NOT library)
    fail("libkvf2 holds no libkvf.so.2")
  endif()
  get_filename_component(library_path "${library}" DIRECTORY)
  # A program that needs the shared library needs its package.
  foreach(program IN LISTS PROGRAMS)
    execute_process(COMMAND readelf -d "${root}/usr/bin/${program}" OUTPUT_VARIABLE dynamic)
    if(dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libkvf\\.so\\.2\\]"
       AND NOT depends_kvftools MATCHES "libkvf2 \\(= ${VERSION}\\)")
      fail("${program} needs libkvf.so.2 but kvftools does not depend on libkvf2 (= ${VERSION})")
    endif()
  endforeach()
endif()

# ---- the programs, run from the unpacked root ----
# The programs read nothing but the board variables; none of them is set.
foreach(variable KALVO KALVO+ KALVOSET KALVO_IO KALVO_SIM KALVO_SIM_PORT KALVO_SIM_SEGMENT
                 KALVO_SIM_TRACE KALVO_SIM_DUMP KALVO_SIM_SNAPSHOT KALVO_SIM_DISPLAY)
  unset(ENV{${variable}})
endforeach()
set(ENV{LD_LIBRARY_PATH} "${library_path}")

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

# The PNG-writing programs each write a PNG of the sample: kvfstamp its
# stamp, kvfconvert its image.
foreach(writer "kvfstamp;stamp" "kvfconvert;image")
  list(GET writer 0 program)
  list(GET writer 1 picture)
  if(NOT program IN_LIST PROGRAMS)
    continue()
  endif()
  run_program(written "${root}/usr/bin/${program}" -o "${WORK_DIR}/${picture}.png" "${SAMPLE}")
  file(READ "${WORK_DIR}/${picture}.png" signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    fail("${program} did not write a PNG file of the sample's ${picture}")
  endif()
endforeach()

# ---- the thumbnailer: its desktop files, the type Gio gives ----
if("kvf-thumbnailer" IN_LIST PROGRAMS)
  set(mime_file "${root}/usr/share/mime/packages/kvftools.xml")
  set(entry_file "${root}/usr/share/thumbnailers/kvf.thumbnailer")
  foreach(file "${mime_file}" "${entry_file}")
    if(NOT EXISTS "${file}")
      fail("the kvftools package holds no ${file}")
    endif()
  endforeach()
  file(READ "${entry_file}" entry)
  if(NOT entry MATCHES "\nExec=kvf-thumbnailer -s %s %i %o\n" OR NOT entry MATCHES "\nMimeType=image/x-kvf;\n")
    fail("kvf.thumbnailer says:\n${entry}")
  endif()
  if(NOT GIO_COMMAND OR NOT UPDATE_MIME_DATABASE_COMMAND)
    fail("gio and update-mime-database are needed (libglib2.0-bin shared-mime-info)")
  endif()
  # The database is built in a copy: the unpacked package stays as shipped.
  set(share "${WORK_DIR}/mime-share")
  file(MAKE_DIRECTORY "${share}/mime")
  file(COPY "${root}/usr/share/mime/packages" DESTINATION "${share}/mime")
  run_checked(${UPDATE_MIME_DATABASE_COMMAND} "${share}/mime")
  set(ENV{XDG_DATA_DIRS} "${share}")
  set(ENV{XDG_DATA_HOME} "${WORK_DIR}/no-data-home")
  foreach(name photo.kvf PHOTO.OZL photo.pmr Photo.Hyq photo.zeb)
    configure_file("${SAMPLE}" "${WORK_DIR}/${name}" COPYONLY)
    run_checked(${GIO_COMMAND} info -a standard::content-type "${WORK_DIR}/${name}" OUTPUT info)
    if(NOT info MATCHES "standard::content-type: image/x-kvf\n")
      fail("gio gives ${name} another type:\n${info}")
    endif()
  endforeach()
  unset(ENV{XDG_DATA_DIRS})
  unset(ENV{XDG_DATA_HOME})
  run_program(thumbnailed "${root}/usr/bin/kvf-thumbnailer" -s 128 "${WORK_DIR}/photo.zeb"
              "${WORK_DIR}/thumbnail.png")
  file(READ "${WORK_DIR}/thumbnail.png" signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    fail("kvf-thumbnailer did not write a PNG of the sample")
  endif()
endif()

# ---- the desktop plugins, each loading the sample from the unpacked root ----
run_checked(${DPKG_DEB_COMMAND} -f "${deb_kvftools}" Recommends OUTPUT recommends)
if(NOT recommends MATCHES "shared-mime-info")
  fail("kvftools does not recommend shared-mime-info: ${recommends}")
endif()
foreach(package qt5-image-formats-plugin-kvf qt6-image-formats-plugin-kvf kvf-gdk-pixbuf)
  if(package IN_LIST PACKAGES)
    if(NOT depends_${package} MATCHES "libkvf2 \\(= ${VERSION}\\)")
      fail("${package} does not depend on libkvf2 (= ${VERSION}): ${depends_${package}}")
    endif()
    foreach(script preinst postinst prerm postrm triggers)
      if(EXISTS "${WORK_DIR}/control/${package}/${script}")
        fail("${package} has a ${script} file")
      endif()
    endforeach()
  endif()
endforeach()
foreach(major 5 6)
  set(package qt${major}-image-formats-plugin-kvf)
  if(NOT package IN_LIST PACKAGES)
    continue()
  endif()
  set(folder "${QT${major}_PLUGIN_DIR}")
  if(NOT EXISTS "${root}${folder}/imageformats/libqkvf.so")
    fail("${package} holds no ${folder}/imageformats/libqkvf.so")
  endif()
  run_program(read "${QT${major}_LOAD_IMAGE}" "${root}${folder}" "${SAMPLE}")
  if(NOT read MATCHES "^128 96 [0-9]+\n$")
    fail("Qt ${major} read the sample through the unpacked plugin as: ${read}")
  endif()
endforeach()
if("kvf-gdk-pixbuf" IN_LIST PACKAGES)
  set(module "${root}${PIXBUF_LOADER_DIR}/libpixbufloader-kvf.so")
  if(NOT EXISTS "${module}")
    fail("kvf-gdk-pixbuf holds no ${PIXBUF_LOADER_DIR}/libpixbufloader-kvf.so")
  endif()
  if(NOT EXISTS "${WORK_DIR}/mime-share/mime/mime.cache")
    fail("no MIME database was built from the unpacked kvftools")
  endif()
  run_checked(${PIXBUF_QUERY_LOADERS} "${module}" OUTPUT cache)
  file(WRITE "${WORK_DIR}/loaders.cache" "${cache}")
  set(ENV{XDG_DATA_DIRS} "${WORK_DIR}/mime-share")
  set(ENV{XDG_DATA_HOME} "${WORK_DIR}/no-data-home")
  set(ENV{GDK_PIXBUF_MODULE_FILE} "${WORK_DIR}/loaders.cache")
  run_program(loaded ${PYTHON} "${PIXBUF_CHECK}" "${WORK_DIR}/loaders.cache" "${module}"
              "${WORK_DIR}/photo.zeb")
  if(NOT loaded STREQUAL "kvf 128 96\n")
    fail("GdkPixbuf loaded the sample through the unpacked loader as: ${loaded}")
  endif()
  foreach(variable XDG_DATA_DIRS XDG_DATA_HOME GDK_PIXBUF_MODULE_FILE)
    unset(ENV{${variable}})
  endforeach()
endif()

# ---- the examples, built against the unpacked development package ----
if("libkvf-dev" IN_LIST PACKAGES)
  # What the development package holds, and no header of the internal layer.
  file(GLOB_RECURSE headers RELATIVE "${root}/usr/include" "${root}/usr/include/*")
  list(SORT headers)
  if(NOT headers STREQUAL "kvf/kvf.h;kvf/kvf.hpp")
    fail("libkvf-dev installs the headers ${headers}")
  endif()
  foreach(file libkvf.so libkvf.a cmake/kvf/kvfConfig.cmake cmake/kvf/kvfTargets.cmake
               pkgconfig/kvf.pc)
    file(GLOB_RECURSE found "${root}/usr/lib/*/${file}" "${root}/usr/lib/${file}")
    if(NOT found)
      fail("libkvf-dev holds no ${file}")
    endif()
  endforeach()
  foreach(document man/man3/kvf.3.gz doc/libkvf-dev/library.md.gz)
    if(NOT EXISTS "${root}/usr/share/${document}")
      fail("libkvf-dev holds no /usr/share/${document}")
    endif()
  endforeach()
  file(GLOB examples "${SOURCE_DIR}/examples/*.c" "${SOURCE_DIR}/examples/*.cpp")
  if(NOT EXISTS "${SOURCE_DIR}/examples/kvf_summary.c")
    fail("no examples/kvf_summary.c among ${examples}")
  endif()
  # Through the CMake package configuration: the examples' own project.
  set(example_build "${WORK_DIR}/example-cmake")
  run_checked(${CMAKE_COMMAND} -S "${SOURCE_DIR}/examples" -B "${example_build}"
              -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
              "-DCMAKE_PREFIX_PATH=${root}/usr" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF)
  run_checked(${CMAKE_COMMAND} --build "${example_build}")
  run_program(through_cmake "${example_build}/kvf_summary" "${SAMPLE}")
  # Through pkg-config, with the unpacked root as the system root: each
  # example with the compiler of its language.
  file(GLOB_RECURSE pc_file "${root}/kvf.pc")
  if(NOT pc_file)
    fail("libkvf-dev holds no kvf.pc")
  endif()
  get_filename_component(pc_folder "${pc_file}" DIRECTORY)
  # Installed for /usr, kvf.pc names the system folders canonically, so
  # pkg-config leaves them out.
  file(STRINGS "${pc_file}" pc_lines REGEX "^(prefix|includedir)=")
  if(NOT pc_lines STREQUAL "prefix=/usr;includedir=\${prefix}/include")
    fail("kvf.pc names its folders as: ${pc_lines}")
  endif()
  set(ENV{PKG_CONFIG_LIBDIR} "${pc_folder}")
  run_checked(${PKG_CONFIG_COMMAND} --cflags --libs kvf OUTPUT system_flags)
  string(STRIP "${system_flags}" system_flags)
  if(NOT system_flags STREQUAL "-lkvf")
    fail("pkg-config --cflags --libs kvf gives ${system_flags} for the package's /usr")
  endif()
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${root}")
  set(ENV{PKG_CONFIG_LIBDIR} "${pc_folder}")
  run_checked(${PKG_CONFIG_COMMAND} --cflags --libs kvf OUTPUT flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  foreach(example IN LISTS examples)
    get_filename_component(name "${example}" NAME_WE)
    if(example MATCHES "\\.c$")
      run_checked(${C_COMPILER} -std=c99 "${example}" ${flags} -o "${WORK_DIR}/${name}-pkg-config")
    else()
      run_checked(${CXX_COMPILER} -std=c++17 "${example}" ${flags} -o "${WORK_DIR}/${name}-pkg-config")
    endif()
  endforeach()
  run_program(through_pkg_config "${WORK_DIR}/kvf_summary-pkg-config" "${SAMPLE}")
  if(through_cmake STREQUAL "" OR NOT through_cmake STREQUAL through_pkg_config)
    fail("kvf_summary printed\n${through_cmake}\nbuilt through CMake and\n${through_pkg_config}\nthrough pkg-config")
  endif()
  # The C++ example decodes the sample's image to the same PPM either way.
  foreach(built "${example_build}/kvf_to_ppm" "${WORK_DIR}/kvf_to_ppm-pkg-config")
    get_filename_component(name "${built}" NAME)
    run_program(unused "${built}" "${SAMPLE}" "${WORK_DIR}/${name}.ppm")
    file(READ "${WORK_DIR}/${name}.ppm" ppm_start LIMIT 2 HEX)
    if(NOT ppm_start STREQUAL "5036") # "P6"
      fail("${built} wrote no binary PPM")
    endif()
  endforeach()
  file(SHA256 "${WORK_DIR}/kvf_to_ppm.ppm" through_cmake_ppm)
  file(SHA256 "${WORK_DIR}/kvf_to_ppm-pkg-config.ppm" through_pkg_config_ppm)
  if(NOT through_cmake_ppm STREQUAL through_pkg_config_ppm)
    fail("kvf_to_ppm wrote different pictures built through CMake and through pkg-config")
  endif()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/python_package_check.cmake)

# ---- lintian: no error, warning or informational tag ----
# Informational tags named here are allowed for the package named, each
# with its reason in docs/building.md: none at present.
set(allowed_info_tags "")
set(files)
foreach(package IN LISTS PACKAGES)
  list(APPEND files "${deb_${package}}")
endforeach()
execute_process(COMMAND ${LINTIAN_COMMAND} --fail-on warning --display-info ${files}
                RESULT_VARIABLE status OUTPUT_VARIABLE tags ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("lintian --fail-on warning failed (${status}):\n${tags}\n${err}")
endif()
string(REGEX MATCHALL "(^|\n)[A-Z]: [^\n]*" lines "${tags}")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^I: ([^ :]+): ([a-z0-9-]+)")
    if("${CMAKE_MATCH_1} ${CMAKE_MATCH_2}" IN_LIST allowed_info_tags)
      continue()
    endif()
  endif()
  fail("lintian: ${line}")
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
