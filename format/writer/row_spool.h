// Packed rows held until they can be written in the order the file
// stores them: in memory up to a bound, the rest in an unlinked temporary
// file in TMPDIR (else /tmp).  Every failure is an errno value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "writer/output_sink.h"

struct RowSpool {
    uint8_t* memory; // the first `capacity` bytes, grown by doubling up to `bound`
    size_t capacity;
    size_t bound;
    int descriptor; // the bytes past `bound`; -1 until needed
    uint64_t size;  // bytes spooled
};

void spool_start(RowSpool& spool, size_t bound);
// ENOMEM when the memory part cannot grow.
int spool_append(RowSpool& spool, const KvfAllocator& memory, const void* data, size_t length);
// Copies `length` bytes at `offset` (inside what was spooled).
int spool_read(const RowSpool& spool, uint64_t offset, void* out, size_t length);
void spool_close(RowSpool& spool, const KvfAllocator& memory);
