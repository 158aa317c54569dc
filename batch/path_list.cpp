/*
 * Cuts a byte stream into records at a separator, holding one block in memory at a time.
 * path_list_next takes the bytes between start and end, and refill reads the next block once the
 * two meet. A record that crosses blocks is gathered in the caller's string over several rounds.
 * The list must be opened before records are taken; closing frees the block.
 */
#include "path_list.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t block_size = 64 * 1024;

// Reads the next block; false at the end or on an error (errno set).
bool refill(PathList& list) {
    list.start = list.end = 0;
    if (list.at_end) return false;
    for (;;) {
        const ssize_t n = read(list.descriptor, list.block, block_size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            list.at_end = true;
            // A read of 0 bytes leaves errno as it was; cleared, it tells path_list_next that the
            // input ended and did not fail.
            if (n == 0) errno = 0;
            return false;
        }
        list.end = static_cast<size_t>(n);
        return true;
    }
}

// Appends what fits of [begin, begin + length) below PATH_MAX + 1 bytes,
// so that a record too long is known as such and kept no longer.
void append_bounded(std::string& path, const char* begin, size_t length) {
    // One byte more than PATH_MAX is kept as the mark of an overlong record: where PATH_MAX is
    // 4096, a record of 5000 bytes stops at 4097, and record_of then cuts it to 4096.
    const size_t room = PATH_MAX + 1 > path.size() ? PATH_MAX + 1 - path.size() : 0;
    path.append(begin, length < room ? length : room);
}

PathRecord record_of(std::string& path) {
    if (path.size() <= PATH_MAX) return path_record;
    path.resize(PATH_MAX);
    return path_record_too_long;
}

} // namespace

bool path_list_open(PathList& list, const std::string& name, bool null_separated) {
    list = PathList{-1, false, null_separated ? '\0' : '\n', nullptr, 0, 0, false};
    list.block = static_cast<char*>(std::malloc(block_size));
    if (list.block == nullptr) {
        errno = ENOMEM;
        return false;
    }
    if (name == "-") {
        // owned stays false, so path_list_close leaves standard input open.
        list.descriptor = 0;
        return true;
    }
    list.descriptor = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    list.owned = list.descriptor >= 0;
    if (!list.owned) {
        // The cleanup may change errno, so the error from open is held across it.
        const int error = errno;
        std::free(list.block);
        list.block = nullptr;
        errno = error;
    }
    return list.owned;
}

PathRecord path_list_next(PathList& list, std::string& path) {
    path.clear();
    for (;;) {
        if (list.start == list.end && !refill(list)) {
            if (errno != 0) return path_list_failed;
            // A last record without its separator counts too.
            return path.empty() ? path_list_over : record_of(path);
        }
        const char* begin = list.block + list.start;
        const size_t length = list.end - list.start;
        const void* found = std::memchr(begin, list.separator, length);
        if (found == nullptr) {
            append_bounded(path, begin, length);
            list.start = list.end;
            continue;
        }
        const size_t taken = static_cast<size_t>(static_cast<const char*>(found) - begin);
        append_bounded(path, begin, taken);
        list.start += taken + 1;
        if (!path.empty()) return record_of(path);
    }
}

void path_list_close(PathList& list) {
    if (list.owned) close(list.descriptor);
    std::free(list.block);
    list = PathList{-1, false, '\n', nullptr, 0, 0, false};
}
