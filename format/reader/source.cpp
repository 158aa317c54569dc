/*
 * Fetches bytes for the readers through one call, read_at, whether they come from a stream, a
 * descriptor or memory. A source is set up first, which fixes its size; read_at then clips each
 * request to that size, passes it to the matching helper and pads the rest with zeros. The helpers
 * return 0 or an errno value and report in `got` how much arrived, from which read_at derives the
 * status. Table memory goes through allocate_block and release_block, which fall back to malloc
 * and free.
 */
#include "reader/source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The size of an open regular file, or KVF_NOT_A_FILE.
ReadResult regular_file_size(int descriptor, uint64_t& size) {
    struct stat status;
    if (fstat(descriptor, &status) != 0) return {KVF_INVALID_ARGUMENT, 0, errno};
    if (!S_ISREG(status.st_mode)) return {KVF_NOT_A_FILE, 0, 0};
    size = static_cast<uint64_t>(status.st_size);
    return {KVF_OK, 0, 0};
}

// Reads up to `count` bytes at `offset`; `got` is how many arrived before
// the end of the file.
int read_descriptor(int descriptor, uint64_t offset, uint8_t* out, size_t count, size_t& got) {
    got = 0;
    while (got < count) {
        const ssize_t n =
            pread(descriptor, out + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // The file ended before `count`, as when it shrank after its size was taken; read_at turns
        // the shortfall into zeros and KVF_PAST_END.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return 0;
}

int read_stream(FILE* stream, uint64_t offset, uint8_t* out, size_t count, size_t& got) {
    got = 0;
    // EIO stands in when errno is 0, because read_at takes a return of 0 for success.
    if (fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0) return errno != 0 ? errno : EIO;
    got = std::fread(out, 1, count, stream);
    if (got < count && std::ferror(stream)) {
        const int error = errno != 0 ? errno : EIO;
        // Left set, the stream's error flag would make a later short read look like a failure.
        // errno is saved before this call.
        std::clearerr(stream);
        return error;
    }
    return 0;
}

} // namespace

ReadResult source_from_stream(FileSource& source, FILE* stream) {
    source = FileSource{};
    if (stream == nullptr) return {KVF_INVALID_ARGUMENT, 0, 0};
    const int descriptor = fileno(stream);
    if (descriptor < 0) return {KVF_INVALID_ARGUMENT, 0, errno};
    uint64_t size = 0;
    const ReadResult result = regular_file_size(descriptor, size);
    if (result.status != KVF_OK) return result;
    source.kind = source_stream;
    source.stream = stream;
    // FileSource{} leaves 0 here, which is a valid descriptor number, so -1 marks the field
    // unused.
    source.descriptor = -1;
    source.size = size;
    return result;
}

ReadResult source_from_descriptor(FileSource& source, int descriptor) {
    source = FileSource{};
    if (descriptor < 0) return {KVF_INVALID_ARGUMENT, 0, 0};
    uint64_t size = 0;
    const ReadResult result = regular_file_size(descriptor, size);
    if (result.status != KVF_OK) return result;
    source.kind = source_descriptor;
    source.descriptor = descriptor;
    source.size = size;
    return result;
}

FileSource source_from_memory(const void* data, size_t length) {
    FileSource source{};
    source.descriptor = -1;
    // A null buffer is an empty one.
    if (data == nullptr && length != 0) return source;
    // A null buffer gets here only with length 0. With any other length the kind stays
    // source_none, and read_at answers non-empty reads with KVF_INVALID_ARGUMENT.
    source.kind = source_memory;
    source.data = static_cast<const uint8_t*>(data);
    source.size = length;
    return source;
}

ReadResult read_at(const FileSource& source, uint64_t offset, void* destination, size_t count) {
    ReadResult result{KVF_OK, offset, 0};
    // An empty area still has to start inside the file or at its end.
    if (count == 0) {
        if (offset > source.size) result.status = KVF_PAST_END;
        return result;
    }
    if (destination == nullptr) {
        result.status = KVF_INVALID_ARGUMENT;
        return result;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    // Only the bytes inside the file are read; the rest are 0.
    size_t available = 0;
    // Testing the offset first keeps the unsigned subtraction from wrapping. In a 100-byte source,
    // 8 bytes at offset 96 give 4 from the file and 4 zeros; at offset 200 nothing is read and all
    // 8 are 0.
    if (offset < source.size) {
        const uint64_t left = source.size - offset;
        available = left < count ? static_cast<size_t>(left) : count;
    }
    size_t got = 0;
    int error = 0;
    switch (source.kind) {
    case source_memory:
        if (available != 0) std::memcpy(out, source.data + offset, available);
        got = available;
        break;
    case source_descriptor:
        if (available != 0) error = read_descriptor(source.descriptor, offset, out, available, got);
        break;
    case source_stream:
        if (available != 0) error = read_stream(source.stream, offset, out, available, got);
        break;
    default:
        std::memset(out, 0, count);
        result.status = KVF_INVALID_ARGUMENT;
        return result;
    }
    if (error != 0) {
        // Bytes that arrived before the error are wiped too, so no partial data is left under
        // KVF_READ_FAILED.
        std::memset(out, 0, count);
        result.status = KVF_READ_FAILED;
        result.system_error = error;
        return result;
    }
    if (got < count) {
        std::memset(out + got, 0, count - got);
        result.status = KVF_PAST_END;
    }
    return result;
}

bool area_fits(const FileSource& source, uint64_t offset, uint64_t length) {
    // Subtracting avoids the overflow that offset + length could cause, and the first test keeps
    // the subtraction from wrapping. Of 100 bytes, 40 at offset 60 fit and 41 do not.
    return offset <= source.size && length <= source.size - offset;
}

void* allocate_block(const KvfAllocator& allocator, size_t bytes) {
    // An empty table is still a table: never ask for 0 bytes.
    const size_t asked = bytes == 0 ? 1 : bytes;
    if (allocator.allocate != nullptr) return allocator.allocate(allocator.context, asked);
    return std::malloc(asked);
}

void release_block(const KvfAllocator& allocator, void* block) {
    if (block == nullptr) return;
    // Tested apart from `allocate`, so an allocator must set both functions or neither, or a block
    // would be released by the wrong one.
    if (allocator.release != nullptr) {
        allocator.release(allocator.context, block);
    } else {
        std::free(block);
    }
}
