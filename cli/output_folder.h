// A folder that outputs go into, made ready once before anything is read.
#pragma once

#include <string>

// Makes sure `folder` is a folder this process can write into: a missing
// one is created with its missing parents (mode 0777 less the umask).
// False with `cause` set ("not a folder", "cannot create the folder: ...",
// "cannot write into the folder: ...") when it cannot be used.
bool prepare_output_folder(const std::string& folder, std::string& cause);
