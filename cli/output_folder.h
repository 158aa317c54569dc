// A folder that outputs go into, made ready once before anything is read.
#pragma once

#include <string>

// Makes sure `folder` is a folder this process can write into: a missing
// one is created with its missing parents (mode 0777 less the umask).
// False with `cause` set ("not a folder", "cannot create the folder: ...",
// "cannot write into the folder: ...") when it cannot be used.
bool prepare_output_folder(const std::string& folder, std::string& cause);

// Makes the folders of `relative` (names joined by '/', none "." or "..")
// inside `folder`, one level at a time, each opened without following a
// link, so that nothing is made outside `folder`; a level that another job
// made meanwhile is taken as it is.  False with `cause` set.
bool make_folders_below(const std::string& folder, const std::string& relative, std::string& cause);
