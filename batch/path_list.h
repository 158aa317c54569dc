// Reading paths from a list (--files-from): one path per line, or with
// -0 one per NUL-terminated record, as `find -print0` writes them.  The list
// is read as it is used, in blocks, so a list of any length, or an endless
// one, needs no more memory than a block and one path of PATH_MAX bytes.
#pragma once

#include <cstddef>
#include <string>

struct PathList {
    int descriptor;
    bool owned;     // opened by path_list_open: closed by path_list_close
    char separator; // '\n' or '\0'
    char* block;    // what was read and not yet taken
    size_t start;
    size_t end;
    bool at_end;
};

enum PathRecord {
    path_record,          // a path
    path_record_too_long, // a record longer than PATH_MAX: its first PATH_MAX bytes
    path_list_over,       // the end of the list
    path_list_failed,     // a read error (errno)
};

// Opens the list; "-" is standard input.  False with errno.
bool path_list_open(PathList& list, const std::string& name, bool null_separated);
// The next record, without its separator; empty records are skipped.
PathRecord path_list_next(PathList& list, std::string& path);
void path_list_close(PathList& list);
