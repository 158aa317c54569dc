// Where the readers take a file's bytes from: an open stream, an open
// descriptor or a memory buffer owned by the caller.  A source holds no
// state of its own beyond what it is given, so distinct sources may be read
// from distinct threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "reader/status.h"

// Hands out a block of `bytes` bytes (never 0) for a table, or null when it
// cannot; the block is later released with free(), so it must come from
// malloc or something that wraps it.  Null in a source: malloc.
typedef void* (*KvfAllocateFunction)(void* context, size_t bytes);

enum KvfSourceKind : uint8_t {
    kvf_source_none = 0,
    kvf_source_stream,
    kvf_source_descriptor,
    kvf_source_memory,
};

struct KvfSource {
    KvfSourceKind kind;
    FILE* stream;        // kvf_source_stream
    int descriptor;      // kvf_source_descriptor
    const uint8_t* data; // kvf_source_memory: `size` bytes
    uint64_t size;       // the file's size in bytes
    KvfAllocateFunction allocate;
    void* allocate_context;
};

// A stream or descriptor must be a regular file (kvf_not_a_file
// otherwise); its size is taken once, now, and bytes beyond it read as 0.
// Reading a stream moves its position (each read seeks first); reading a
// descriptor does not (positional reads).  The source does not own the
// stream or descriptor: the caller closes it.  Both set a null allocator:
// assign `allocate` and `allocate_context` afterwards to use another.
KvfResult kvf_source_from_stream(KvfSource& source, FILE* stream);
KvfResult kvf_source_from_descriptor(KvfSource& source, int descriptor);
// Reads never touch memory outside data[0 .. length - 1].
KvfSource kvf_source_from_memory(const void* data, size_t length);

// Reads `count` bytes at `offset` into `destination`.  Bytes past the end
// of the file are stored as 0 and give kvf_past_end, as does an empty read
// that starts beyond the end (so the status agrees with kvf_area_fits); a
// failed system read gives kvf_read_failed.  The result's offset is
// `offset`.
KvfResult kvf_read_at(const KvfSource& source, uint64_t offset, void* destination, size_t count);

// True when `length` bytes at `offset` lie wholly inside the file.
bool kvf_area_fits(const KvfSource& source, uint64_t offset, uint64_t length);

// A block of `bytes` bytes (at least one) from the source's allocator, or
// null; the caller releases it with free().
void* kvf_allocate(const KvfSource& source, size_t bytes);
