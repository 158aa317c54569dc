# Run at install time: writes kvf.pc for the prefix being installed into
# (CMAKE_INSTALL_PREFIX as `cmake --install --prefix` or cpack sets it) and
# installs it like any other file (DESTDIR, the manifest, mode 0644).
# The paths are absolute and canonical, so pkg-config drops the system
# folders (/usr/include) from its output.  A tree moved after its install
# is used through pkg-config's --define-prefix or PKG_CONFIG_SYSROOT_DIR.
# Set by the install rule: kvf_pc_template, kvf_pc_work_dir, kvf_pc_libdir
# and kvf_pc_includedir (relative to the prefix or absolute), kvf_pc_version.

# A path without "." or ".." parts or a trailing slash.
function(kvf_pc_canonical path result)
  cmake_path(SET path NORMALIZE "${path}")
  string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
  set(${result} "${path}" PARENT_SCOPE)
endfunction()

kvf_pc_canonical("${CMAKE_INSTALL_PREFIX}" kvf_pc_prefix)
foreach(kind libdir includedir)
  kvf_pc_canonical("${kvf_pc_${kind}}" folder)
  if(IS_ABSOLUTE "${folder}")
    set(kvf_pc_${kind}_installed "${folder}")
  else()
    # Written over ${prefix}, so that --define-prefix moves it too.
    kvf_pc_canonical("${kvf_pc_prefix}/${folder}" kvf_pc_${kind}_installed)
    set(folder "\${prefix}/${folder}")
  endif()
  set(kvf_pc_${kind} "${folder}")
endforeach()
configure_file("${kvf_pc_template}" "${kvf_pc_work_dir}/kvf.pc" @ONLY)
file(INSTALL DESTINATION "${kvf_pc_libdir_installed}/pkgconfig" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES "${kvf_pc_work_dir}/kvf.pc")
