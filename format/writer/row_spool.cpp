/*
 * Stores a growing run of bytes that can be read back from any offset. The first `bound` bytes
 * live in memory and the later ones in a file, where byte `bound` of the spool is byte 0 of the
 * file. spool_start comes first, then spool_append and spool_read, and spool_close last with the
 * same allocator. `size` decides where the next append lands.
 */
#include "writer/row_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "options.h"

namespace {

// The first block's size, cut down to `bound` if that is smaller.
constexpr size_t first_capacity = 64 * 1024;

int open_spool_file(int& descriptor) {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
    // O_TMPFILE never gives the file a name; without it (some file systems
    // refuse it) a named file is removed at once.
    descriptor = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) return 0;
    // Reached when the unnamed file can't be had. mkostemp writes the chosen name over the X's, so
    // the string has to be a writable copy.
    std::string name = std::string(folder) + "/kvf-spool-XXXXXX";
    descriptor = mkostemp(&name[0], O_CLOEXEC);
    if (descriptor < 0) return errno;
    // The open descriptor keeps the file alive without its name; its space is freed once the
    // descriptor is closed.
    unlink(name.c_str());
    return 0;
}

// pwrite takes an explicit offset, so appends don't depend on a file position. Short writes go on
// from where they stopped.
int write_at(int descriptor, const uint8_t* data, size_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t n = pwrite(descriptor, data, length, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int read_at(int descriptor, uint8_t* out, size_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t n = pread(descriptor, out, length, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // The file ended before `length` bytes were read, so the request went past what was
        // spooled.
        if (n == 0) return EIO;
        out += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return 0;
}

// Doubles until `needed` fits, then cuts to `bound`: from 65536, a need of 200000 gives 262144.
// After the cut the block may be smaller than `needed`, and spool_append sends the rest to the
// file.
int grow(RowSpool& spool, const KvfAllocator& memory, size_t needed) {
    size_t capacity = spool.capacity == 0 ? first_capacity : spool.capacity;
    while (capacity < needed) capacity *= 2;
    if (capacity > spool.bound) capacity = spool.bound;
    // The old block is released after the copy, so a failed allocation leaves the spooled rows
    // intact.
    uint8_t* block = static_cast<uint8_t*>(allocate_with(memory, capacity));
    if (block == nullptr) return ENOMEM;
    if (spool.memory != nullptr) {
        std::memcpy(block, spool.memory, static_cast<size_t>(spool.size));
        release_with(memory, spool.memory);
    }
    spool.memory = block;
    spool.capacity = capacity;
    return 0;
}

} // namespace

void spool_start(RowSpool& spool, size_t bound) {
    spool = RowSpool{};
    spool.bound = bound;
    // 0 is a valid descriptor, so -1 stands for no file.
    spool.descriptor = -1;
}

int spool_append(RowSpool& spool, const KvfAllocator& memory, const void* data, size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (spool.size < spool.bound) {
        const size_t room_wanted = static_cast<size_t>(spool.size) + length;
        if (room_wanted > spool.capacity && spool.capacity < spool.bound) {
            const int error = grow(spool, memory, room_wanted);
            if (error != 0) return error;
        }
        const size_t room = spool.capacity - static_cast<size_t>(spool.size);
        // An append may straddle the bound. With `bound` 100, `size` 90 and `length` 30, 10 bytes
        // go to memory and 20 to the file at offset 0.
        const size_t n = length < room ? length : room;
        std::memcpy(spool.memory + spool.size, bytes, n);
        spool.size += n;
        bytes += n;
        length -= n;
    }
    if (length == 0) return 0;
    // The file is made at the first byte past the bound; a spool that stays within it never
    // touches the disk.
    if (spool.descriptor < 0) {
        const int error = open_spool_file(spool.descriptor);
        if (error != 0) return error;
    }
    // Memory is full by now, so `size` is at least `bound` and the difference can't wrap.
    const int error = write_at(spool.descriptor, bytes, length, spool.size - spool.bound);
    if (error == 0) spool.size += length;
    return error;
}

int spool_read(const RowSpool& spool, uint64_t offset, void* out, size_t length) {
    uint8_t* bytes = static_cast<uint8_t*>(out);
    // Splits a read at the bound just as spool_append splits a write.
    if (offset < spool.bound) {
        const uint64_t in_memory = spool.bound - offset;
        const size_t n = length < in_memory ? length : static_cast<size_t>(in_memory);
        std::memcpy(bytes, spool.memory + offset, n);
        bytes += n;
        offset += n;
        length -= n;
    }
    if (length == 0) return 0;
    return read_at(spool.descriptor, bytes, length, offset - spool.bound);
}

void spool_close(RowSpool& spool, const KvfAllocator& memory) {
    if (spool.memory != nullptr) release_with(memory, spool.memory);
    if (spool.descriptor >= 0) close(spool.descriptor);
    // Clears the pointer, so closing again releases nothing twice.
    spool = RowSpool{};
    spool.descriptor = -1;
}
