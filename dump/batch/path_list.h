// Reading paths from a list (--files-from): one path per line, or with
// -0 one per NUL-terminated record, as `find -print0` writes them.  The list
// is read as it is used, so a list of any length needs no more memory than
// its longest path.
#pragma once

#include <cstdio>
#include <string>

struct PathList {
    FILE* stream;
    bool owned;     // opened by path_list_open: closed by path_list_close
    char separator; // '\n' or '\0'
    char* record;   // getdelim's buffer
    size_t capacity;
};

// Opens the list; "-" is standard input.  False with errno.
bool path_list_open(PathList& list, const std::string& name, bool null_separated);
// The next path, without its separator; empty records are skipped.  False
// at the end of the list, or on a read error (errno not 0).
bool path_list_next(PathList& list, std::string& path);
void path_list_close(PathList& list);
