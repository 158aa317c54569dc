/*
 * Reads the list one record at a time with getdelim, whose buffer starts as null, is reused by
 * each call and is freed by path_list_close, for standard input too.
 */
#include "batch/path_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool path_list_open(PathList& list, const std::string& name, bool null_separated) {
    list = PathList{};
    list.separator = null_separated ? '\0' : '\n';
    if (name == "-") {
        list.stream = stdin;
        return true;
    }
    list.stream = std::fopen(name.c_str(), "rbe");
    list.owned = list.stream != nullptr;
    return list.owned;
}

bool path_list_next(PathList& list, std::string& path) {
    for (;;) {
        errno = 0;
        ssize_t length = getdelim(&list.record, &list.capacity, list.separator, list.stream);
        if (length < 0) {
            if (std::feof(list.stream)) errno = 0;
            return false;
        }
        // The last record may lack its separator: "a\n\nb" gives lengths 2, 1 and 1, and so the
        // paths a and b.
        if (length > 0 && list.record[length - 1] == list.separator) --length;
        if (length == 0) continue;
        path.assign(list.record, static_cast<size_t>(length));
        return true;
    }
}

void path_list_close(PathList& list) {
    if (list.owned) std::fclose(list.stream);
    std::free(list.record);
    list = PathList{};
}
