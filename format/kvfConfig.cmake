# find_package(kvf): the targets kvf::kvf (shared) and kvf::kvf_static.
include("${CMAKE_CURRENT_LIST_DIR}/kvfTargets.cmake")
