#include "standard_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t block_bytes = 64 * 1024;
constexpr size_t first_capacity = 64 * 1024;

StandardInputResult failure(StandardInput& input, StandardInputStatus status, int error) {
    release_standard_input(input);
    return {status, error};
}

// Reads up to `count` bytes; 0 at the end of the input, -1 with errno.
ssize_t read_some(int descriptor, uint8_t* into, size_t count) {
    for (;;) {
        const ssize_t n = read(descriptor, into, count);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Writes all `count` bytes; false with errno.
bool write_all(int descriptor, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = write(descriptor, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Copies what is in memory and the rest of the input into a temporary
// file, and frees the memory.
StandardInputResult spool(int descriptor, StandardInput& input, uint8_t* block, size_t in_block) {
    input.descriptor = open_spool_file();
    if (input.descriptor < 0) return failure(input, standard_input_spool_failed, errno);
    if (!write_all(input.descriptor, input.data, static_cast<size_t>(input.size)) ||
        !write_all(input.descriptor, block, in_block)) {
        return failure(input, standard_input_spool_failed, errno);
    }
    input.size += in_block;
    std::free(input.data);
    input.data = nullptr;
    for (;;) {
        const ssize_t n = read_some(descriptor, block, block_bytes);
        if (n < 0) return failure(input, standard_input_read_failed, errno);
        if (n == 0) return {standard_input_ok, 0};
        if (!write_all(input.descriptor, block, static_cast<size_t>(n))) {
            return failure(input, standard_input_spool_failed, errno);
        }
        input.size += static_cast<uint64_t>(n);
    }
}

} // namespace

// An unlinked temporary file in the spool folder; -1 with errno.  Where the
// file system cannot make a nameless file, a named one is made and its
// name removed at once.
int open_spool_file() {
    const char* folder = standard_input_spool_folder();
    // A name that is no folder is named as that, whatever the file system
    // says of a temporary file in it.
    struct stat status;
    if (stat(folder, &status) == 0 && !S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    const int nameless = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (nameless >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return nameless;
    }
    std::string name = std::string(folder) + "/.kvftools-input-XXXXXX";
    const int named = mkostemp(&name[0], O_CLOEXEC);
    if (named < 0) return -1;
    unlink(name.c_str());
    return named;
}

const char* standard_input_spool_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

StandardInputResult read_standard_input(int descriptor, StandardInput& input, size_t memory_limit) {
    input = StandardInput{nullptr, -1, 0};
    // A regular file read from its start is read where it is.
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        lseek(descriptor, 0, SEEK_CUR) == 0) {
        input.descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
        if (input.descriptor < 0) return failure(input, standard_input_read_failed, errno);
        input.size = static_cast<uint64_t>(status.st_size);
        return {standard_input_ok, 0};
    }
    size_t capacity = 0;
    for (;;) {
        if (input.size == capacity && capacity < memory_limit) {
            const size_t grown = capacity == 0 ? first_capacity : capacity * 2;
            const size_t wanted = grown < memory_limit ? grown : memory_limit;
            void* larger = std::realloc(input.data, wanted);
            // Without memory for more, the rest goes to the spool too.
            if (larger == nullptr) break;
            input.data = static_cast<uint8_t*>(larger);
            capacity = wanted;
        }
        if (input.size == capacity) break;
        const ssize_t n = read_some(descriptor, input.data + input.size,
                                    capacity - static_cast<size_t>(input.size));
        if (n < 0) return failure(input, standard_input_read_failed, errno);
        if (n == 0) return {standard_input_ok, 0};
        input.size += static_cast<uint64_t>(n);
    }
    // The memory is full (or no more can be had): whatever follows sends
    // everything to the spool.
    uint8_t block[block_bytes];
    const ssize_t n = read_some(descriptor, block, sizeof block);
    if (n < 0) return failure(input, standard_input_read_failed, errno);
    if (n == 0) return {standard_input_ok, 0};
    return spool(descriptor, input, block, static_cast<size_t>(n));
}

void release_standard_input(StandardInput& input) {
    std::free(input.data);
    if (input.descriptor >= 0) close(input.descriptor);
    input = StandardInput{nullptr, -1, 0};
}
