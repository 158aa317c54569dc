// A --files-from list and the batch options' values: the first byte picks
// the separator, the next line is tried as -j's and --shard's value, the
// rest is read as a list.  Every record must be a path of at most PATH_MAX
// bytes without its separator, and the records must give back the list.
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch_options.h"
#include "path_list.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool null_separated = (data[0] & 1) != 0;
    const char separator = null_separated ? '\0' : '\n';
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    const void* end = std::memchr(text, '\n', length);
    const size_t value_length =
        end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : length;
    const std::string value(text, value_length);
    for (const char* option : {"-j", "--shard"}) {
        BatchOptions options{};
        std::string error;
        const int choice = std::strcmp(option, "-j") == 0 ? 'j' : batch_long_options[4].val;
        require(take_batch_option(choice, value.c_str(), options, error));
        if (error.empty() && choice == 'j') require(options.jobs >= 1 && options.jobs <= 1024);
        if (error.empty() && choice != 'j') require(options.shard.index < options.shard.count);
    }

    const int file = memfd_create("list", MFD_CLOEXEC);
    if (file < 0) return 0;
    require(write(file, text, length) == static_cast<ssize_t>(length));
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", file);
    PathList list{};
    if (!path_list_open(list, name, null_separated)) {
        close(file);
        return 0;
    }
    std::string path, joined;
    size_t records = 0;
    for (;;) {
        const PathRecord record = path_list_next(list, path);
        if (record == path_list_over || record == path_list_failed) break;
        require(!path.empty() && path.size() <= PATH_MAX);
        require(path.find(separator) == std::string::npos);
        if (record == path_record) {
            joined += path;
            joined += separator;
        }
        ++records;
        require(records <= length);
    }
    // Without records too long, the records are the list less its empty ones.
    if (joined.size() <= length) {
        std::string expected;
        size_t start = 0;
        bool too_long = false;
        while (start < length) {
            const void* found = std::memchr(text + start, separator, length - start);
            const size_t stop = found != nullptr
                                    ? static_cast<size_t>(static_cast<const char*>(found) - text)
                                    : length;
            too_long = too_long || stop - start > PATH_MAX;
            if (stop > start) expected += std::string(text + start, stop - start) + separator;
            start = stop + 1;
        }
        if (!too_long) require(joined == expected);
    }
    path_list_close(list);
    close(file);
    return 0;
}
