// Finding a file by its trial names and opening it for reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "reader/lookup.h"

// Indexed by trial number minus one, so the order here is the order of the trials. Each string is
// four characters and a zero, which trial_name copies as exactly 5 bytes; an extension of another
// length would break that copy and the room reserved for it.
const char* const file_extensions[extension_count] = {".kvf", ".ozl", ".pmr", ".hyq", ".zeb"};

const char not_found_text[] = "no such file (also tried the .kvf, .ozl, .pmr, .hyq and .zeb names)";

namespace {

// Where trials 2 and later replace the name by another extension.
size_t replaced_from(LookupRule rule, const char* name, size_t length) {
    if (rule == lookup_classic) {
        // The first '.' of the whole name, or its end: with ".kvf"
        // appended, that '.' at worst.
        const void* dot = std::memchr(name, '.', length);
        return dot != nullptr ? static_cast<size_t>(static_cast<const char*>(dot) - name) : length;
    }
    // The last component's first '.' after its first character, or the end
    // (the '.' of the ".kvf" appended).
    size_t start = length;
    while (start > 0 && name[start - 1] != '/') --start;
    // Searching from start + 1 leaves a leading '.' alone. In "photos.2020/holiday.kvf" start is
    // 12 and the '.' is found at 19. The test also keeps length - start - 1 from wrapping when the
    // name is empty or ends in '/'.
    if (start + 1 < length) {
        const void* dot = std::memchr(name + start + 1, '.', length - start - 1);
        if (dot != nullptr) return static_cast<size_t>(static_cast<const char*>(dot) - name);
    }
    return length;
}

} // namespace

bool trial_name(LookupRule rule, const char* name, size_t length, int trial, char* out,
                size_t& out_length) {
    if (trial < 0 || trial >= trial_count) return false;
    // Copied afresh for each trial, since the one before may have overwritten part of the name.
    // `name` and `out` must not overlap.
    std::memcpy(out, name, length);
    out[length] = '\0';
    out_length = length;
    if (trial == 0) return true;
    // The cut is never past `length`, so the 5 bytes fit the room. Under the classic rule "a.b.c"
    // is cut at 1, and trial 2 gives "a.ozl" with length 5; the copied zero hides what is left of
    // the name.
    const size_t at = trial == 1 ? length : replaced_from(rule, name, length);
    std::memcpy(out + at, file_extensions[trial - 1], 5);
    out_length = at + 4;
    return true;
}

ReadResult find_by_name(LookupRule rule, const char* name, size_t length, char* found,
                        size_t& found_length, uint64_t& size) {
    for (int trial = 0; trial_name(rule, name, length, trial, found, found_length); ++trial) {
        struct stat status;
        // Whatever the reason stat fails for, the next trial follows.
        if (stat(found, &status) == 0) {
            size = static_cast<uint64_t>(status.st_size);
            return {KVF_OK, 0, 0};
        }
    }
    // `found` still holds the last trial here, so it is rebuilt from the name.
    found_length = rule == lookup_classic ? replaced_from(rule, name, length) : length;
    std::memcpy(found, name, found_length);
    found[found_length] = '\0';
    return {KVF_NOT_FOUND, 0, 0};
}

ReadResult find_by_name(LookupRule rule, std::string& name, uint64_t& size) {
    // The search needs the original name for each trial, so it works in a second string and swaps
    // afterwards, whether or not a file was found.
    std::string found(trial_name_room(name.size()), '\0');
    size_t found_length = 0;
    const ReadResult result =
        find_by_name(rule, name.data(), name.size(), &found[0], found_length, size);
    found.resize(found_length);
    name.swap(found);
    return result;
}

ReadResult open_file(const char* name, int& descriptor) {
    descriptor = -1;
    // Non-blocking so that a FIFO cannot hold the open up.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {KVF_OPEN_FAILED, 0, errno};

    struct stat status;
    if (fstat(fd, &status) != 0) {
        // Saved first because close may change errno.
        const int error = errno;
        close(fd);
        return {KVF_OPEN_FAILED, 0, error};
    }
    // The check is made on the open descriptor, so it concerns the very file that will be read.
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        return {KVF_NOT_A_FILE, 0, 0};
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        return {KVF_OPEN_FAILED, 0, error};
    }
    descriptor = fd;
    return {KVF_OK, 0, 0};
}

const char* non_file_kind(unsigned mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}
