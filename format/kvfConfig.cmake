# find_package(kvf): the targets kvf::kvf (the shared libkvf.so.2) and
# kvf::kvf_static (libkvf.a); both give include/kvf/kvf.h and kvf.hpp.
include("${CMAKE_CURRENT_LIST_DIR}/kvfTargets.cmake")
