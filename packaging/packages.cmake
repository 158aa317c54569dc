# Manual pages, package documents and the Debian packages that cpack makes
# from the install components: kvftools (the programs), libkvf2 (the shared
# library), libkvf-dev (headers, static library, CMake and pkg-config
# files), python3-kvf (the Python package, python_package.cmake) and,
# where their toolkits are found, the desktop plugins:
# qt5-image-formats-plugin-kvf, qt6-image-formats-plugin-kvf and
# kvf-gdk-pixbuf.  A component no rule
# installs into makes no package.

# Compresses `input` into `output` at build time as Debian ships such files:
# gzip -9 without a name or a time stamp, so the bytes depend on the input
# alone.
function(kvf_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${input} ${output}
    DEPENDS ${input} VERBATIM)
endfunction()

# Every manual page under man/: the programs' (section 1) with the
# programs, the library's (section 3) with its development files.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man ${PROJECT_BINARY_DIR}/packaging)
set(kvf_compressed_pages)
foreach(section_component "1;kvftools" "3;libkvf-dev")
  list(GET section_component 0 section)
  list(GET section_component 1 component)
  file(GLOB pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.${section})
  set(compressed)
  foreach(page IN LISTS pages)
    get_filename_component(name ${page} NAME)
    kvf_gzip(${page} ${PROJECT_BINARY_DIR}/man/${name}.gz)
    list(APPEND compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
  endforeach()
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  list(APPEND kvf_compressed_pages ${compressed})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${kvf_compressed_pages})

# The library's guide beside its manual page, compressed as Debian ships
# documents.
kvf_gzip(${PROJECT_SOURCE_DIR}/docs/library.md ${PROJECT_BINARY_DIR}/packaging/library.md.gz)
add_custom_target(library_documents ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/library.md.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/library.md.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libkvf-dev COMPONENT libkvf-dev)

# The machine-readable copyright file carries the permission and warranty
# paragraphs of LICENSE, one space in front of each line and " ." for an
# empty one.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE kvf_licence)
string(FIND "${kvf_licence}" "Permission is hereby granted" kvf_licence_start)
string(SUBSTRING "${kvf_licence}" ${kvf_licence_start} -1 kvf_licence)
string(STRIP "${kvf_licence}" kvf_licence)
string(REPLACE "\n\n" "\n.\n" kvf_licence "${kvf_licence}")
string(REPLACE "\n" "\n " KVF_LICENCE_BODY "${kvf_licence}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
kvf_gzip(${CMAKE_CURRENT_LIST_DIR}/changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_target(package_documents ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)

# Each package's documents under /usr/share/doc/<package>/; the package has
# the component's name.
get_cmake_property(kvf_components COMPONENTS)
list(REMOVE_ITEM kvf_components Unspecified)
foreach(component IN LISTS kvf_components)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component} COMPONENT ${component})
endforeach()

# The shared libraries built here, found in every folder of the build.
function(kvf_shared_libraries folder result)
  set(found)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS folders)
    kvf_shared_libraries(${subfolder} below)
    list(APPEND found ${below})
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()
kvf_shared_libraries(${PROJECT_SOURCE_DIR} kvf_libraries)
set(kvf_library_files)
set(kvf_library_folders)
foreach(library IN LISTS kvf_libraries)
  list(APPEND kvf_library_files $<TARGET_FILE:${library}>)
  list(APPEND kvf_library_folders $<TARGET_FILE_DIR:${library}>)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvftools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kvftools developers <dev@kvftools.invalid>")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Debian packages install under /usr whatever the build's own prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip_files.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL ${kvf_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE kvftools)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends from the shared libraries the programs link; ours are found in
# the build tree (CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS, set when
# cpack starts).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_KVFTOOLS_PACKAGE_NAME kvftools)
set(CPACK_DEBIAN_KVFTOOLS_PACKAGE_SECTION graphics)
# The MIME type of KVF files reaches the desktop through the shared MIME
# database.
set(CPACK_DEBIAN_KVFTOOLS_PACKAGE_RECOMMENDS shared-mime-info)
set(kvf_programs_summary "KVF raster image tools: file report and postage stamp viewer")
set(kvf_stamp_line "")
if(TARGET kvfstamp)
  set(kvf_programs_summary "KVF raster image tools: file report, stamp viewer and export")
  set(kvf_stamp_line "\n - kvfstamp writes files' postage stamps as PNG pictures, with no board.")
endif()
set(kvf_convert_line "")
if(TARGET kvfconvert)
  set(kvf_programs_summary "KVF raster image tools: file report, stamp viewer, conversion")
  set(kvf_convert_line "\n - kvfconvert converts files' full images, uncompressed or run-length,
   to PNG (palette PNGs for colour maps), TIFF, PAM, PPM or PGM pictures that
   carry the files' metadata, re-encodes KVF files and converts PNGs to KVF.")
endif()
# The file managers' thumbnails: the program, the MIME type and the
# thumbnailer entry (kvf-thumbnailer/).
set(kvf_thumbnailer_line "")
if(TARGET kvf-thumbnailer)
  set(kvf_thumbnailer_line "\n - kvf-thumbnailer gives file managers (GNOME Files, Thunar) thumbnails of
   KVF files, which the package's MIME type names image/x-kvf.")
endif()
set(CPACK_DEBIAN_KVFTOOLS_DESCRIPTION "${kvf_programs_summary}
KVF is a raster image format whose version 2.0 files carry an extension
area: a postage stamp (a small thumbnail of the image), colour-correction
and scan-line tables, author comments, a date and a developer directory.
.
 - kvfinfo prints a report of one file's header, image ID, footer and
   extension area, and checks the length of plain uncompressed files.
 - minishow draws a file's postage stamp onto a KALVO display board and
   can zoom it. Where no board is fitted it draws onto an emulated board
   that can trace every access and show its picture as a PNG file or in
   the terminal.${kvf_stamp_line}${kvf_convert_line}${kvf_thumbnailer_line}
")

# The shared library.  Its package runs ldconfig through a trigger instead
# of maintainer scripts; CPack would add such scripts to any package whose
# Depends it computes itself, so the library's Depends and symbols file are
# made when cpack starts (library_package.cmake) and its shlibs file here.
set(CPACK_DEBIAN_LIBKVF2_PACKAGE_NAME libkvf2)
set(CPACK_DEBIAN_LIBKVF2_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBKVF2_PACKAGE_SHLIBDEPS OFF)
set(kvf_library_about "libkvf reads KVF raster image files from a path, a descriptor or a memory
buffer through a C interface (with a small C++ layer over it). One scan
locates every area of the file against its real 64-bit size, reads the
records and lists the problems found with their severity and the file's
verdict. It never prints and keeps no global state; memory comes from the
caller's allocator under limits set before the file is read.
")
set(CPACK_DEBIAN_LIBKVF2_DESCRIPTION "library for reading KVF raster image files
${kvf_library_about}.
This package contains the shared library.
")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/libkvf2/triggers "activate-noawait ldconfig\n")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/libkvf2/shlibs
     "libkvf ${KVF_LIBRARY_SOVERSION} libkvf2 (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_LIBKVF2_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/libkvf2/triggers
    ${PROJECT_BINARY_DIR}/packaging/libkvf2/shlibs ${PROJECT_BINARY_DIR}/packaging/libkvf2/symbols)

set(CPACK_DEBIAN_LIBKVF-DEV_PACKAGE_NAME libkvf-dev)
set(CPACK_DEBIAN_LIBKVF-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBKVF-DEV_PACKAGE_DEPENDS "libkvf2 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_LIBKVF-DEV_DESCRIPTION "library for reading KVF raster image files - development files
${kvf_library_about}.
This package contains the headers, the static library, the CMake package
configuration (find_package(kvf), targets kvf::kvf and kvf::kvf_static),
the pkg-config file and the library's documentation: the manual page
kvf(3) and a guide to building against the library.
")

include(${CMAKE_CURRENT_LIST_DIR}/python_package.cmake)

# The desktop plugins, named as Debian names such packages: Qt's single
# format plugins qt5-image-formats-plugin-FORMAT, GdkPixbuf's loaders
# FORMAT-gdk-pixbuf.  Each depends on the libraries it links, libkvf2 of
# this version among them.  GdkPixbuf's own package refreshes its loaders
# cache by a trigger on the loaders folder, so the loader has no
# maintainer scripts; it finds KVF files by the MIME type that kvftools
# installs.
set(kvf_plugin_about "KVF is a raster image format whose version 2.0 files carry an extension
area with a postage stamp, tables and author comments. The images are
read through libkvf: grey, true colour of every depth, run-length and
colour-mapped images, with alpha, and the file's author, comments, date,
software, job name and image ID as text.
")
foreach(major 5 6)
  set(component QT${major}-IMAGE-FORMATS-PLUGIN-KVF)
  set(CPACK_DEBIAN_${component}_PACKAGE_NAME qt${major}-image-formats-plugin-kvf)
  set(CPACK_DEBIAN_${component}_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS "libkvf2 (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_${component}_DESCRIPTION "Qt ${major} KVF image format plugin
This plugin lets every Qt ${major} application open KVF raster image files
(format kvf, MIME type image/x-kvf) and save them.
${kvf_plugin_about}")
endforeach()
set(CPACK_DEBIAN_KVF-GDK-PIXBUF_PACKAGE_NAME kvf-gdk-pixbuf)
set(CPACK_DEBIAN_KVF-GDK-PIXBUF_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_KVF-GDK-PIXBUF_PACKAGE_DEPENDS "libkvf2 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_KVF-GDK-PIXBUF_PACKAGE_RECOMMENDS "kvftools, shared-mime-info")
set(CPACK_DEBIAN_KVF-GDK-PIXBUF_DESCRIPTION "KVF image loader for GdkPixbuf
This loader lets every application built on GdkPixbuf (GTK image viewers
and editors among them) open KVF raster image files (format \"kvf\",
MIME type image/x-kvf, whose definition comes with kvftools).
${kvf_plugin_about}")

set(kvf_program_files)
foreach(program kvfinfo minishow kvfstamp kvfconvert)
  if(TARGET ${program})
    list(APPEND kvf_program_files $<TARGET_FILE:${program}>)
  endif()
endforeach()
if(TARGET kvf-thumbnailer)
  list(APPEND kvf_program_files $<TARGET_FILE:kvf-thumbnailer>)
endif()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/cpack_project.cmake CONTENT
"set(KVF_SHARED_LIBRARY_FILES \"${kvf_library_files}\")
set(KVF_PROGRAM_FILES \"${kvf_program_files}\")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS \"${kvf_library_folders}\")
set(KVF_SYMBOLS_FILE \"${PROJECT_BINARY_DIR}/packaging/libkvf2/symbols\")
include(\"${CMAKE_CURRENT_LIST_DIR}/library_package.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/cpack_project.cmake)
include(CPack)
