// Where the readers take a file's bytes from: an open stream, an open
// descriptor or a memory buffer owned by the caller.  A source holds no
// state of its own beyond what it is given, so distinct sources may be read
// from distinct threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <kvf/kvf.h>

// The result of one operation.  `offset` is the file offset of the area the
// operation tried to read (meaningful when `status` is not KVF_OK);
// `system_error` is the errno value for KVF_OPEN_FAILED and KVF_READ_FAILED,
// else 0.
struct ReadResult {
    KvfStatus status;
    uint64_t offset;
    int system_error;
};

enum SourceKind : uint8_t {
    source_none = 0,
    source_stream,
    source_descriptor,
    source_memory,
};

struct FileSource {
    SourceKind kind;
    FILE* stream;        // source_stream
    int descriptor;      // source_descriptor
    const uint8_t* data; // source_memory: `size` bytes
    uint64_t size;       // the file's size in bytes
    KvfAllocator allocator; // for the tables; both functions null: malloc and free
};

// A stream or descriptor must be a regular file (KVF_NOT_A_FILE
// otherwise); its size is taken once, now, and bytes beyond it read as 0.
// Reading a stream moves its position (each read seeks first); reading a
// descriptor does not (positional reads).  The source does not own the
// stream or descriptor: the caller closes it.  Both set a null allocator:
// assign `allocator` afterwards to use another.
ReadResult source_from_stream(FileSource& source, FILE* stream);
ReadResult source_from_descriptor(FileSource& source, int descriptor);
// Reads never touch memory outside data[0 .. length - 1].
FileSource source_from_memory(const void* data, size_t length);

// Reads `count` bytes at `offset` into `destination`.  Bytes past the end
// of the file are stored as 0 and give KVF_PAST_END, as does an empty read
// that starts beyond the end (so the status agrees with area_fits); a
// failed system read gives KVF_READ_FAILED.  The result's offset is
// `offset`.
ReadResult read_at(const FileSource& source, uint64_t offset, void* destination, size_t count);

// True when `length` bytes at `offset` lie wholly inside the file.
bool area_fits(const FileSource& source, uint64_t offset, uint64_t length);

// A block of `bytes` bytes (at least one) from `allocator`, or null;
// released with release_block through the same allocator.  An allocator
// whose functions are null is malloc and free.
void* allocate_block(const KvfAllocator& allocator, size_t bytes);
void release_block(const KvfAllocator& allocator, void* block); // null is allowed
