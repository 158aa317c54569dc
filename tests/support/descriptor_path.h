// For the preloaded test modules: the path a descriptor is open on, when
// its last part starts with a prefix.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>

// True, with the path in `path`, when the descriptor is open on a file
// whose name (the last part of its path in /proc) starts with `prefix`.
inline bool path_with_base_prefix(int descriptor, const char* prefix, char (&path)[4096]) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    const char* slash = std::strrchr(path, '/');
    const char* base = slash != nullptr ? slash + 1 : path;
    return std::strncmp(base, prefix, std::strlen(prefix)) == 0;
}
