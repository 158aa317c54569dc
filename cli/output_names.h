// Names of the files that the programs writing one file per FILE make.
#pragma once

#include <string>

// The file's name with the last extension of its base name replaced by
// `ending`: with "-stamp.png", "dir.v2/photo.kvf" and "dir.v2/photo" give
// "dir.v2/photo-stamp.png".  A base name's leading dot starts no extension
// (".photo" gives ".photo-stamp.png").
std::string output_file_name(const std::string& file_name, const std::string& ending);

// `path`'s base name inside `folder` ("out" and "a/b.png" give "out/b.png").
std::string name_in_folder(const std::string& folder, const std::string& path);
