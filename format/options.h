// The options a reader and a writer both take, resolved once: every limit
// set, an allocator always there.  Internal to the library.
#pragma once

#include <cstddef>

#include <kvf/kvf.h>

// True when a struct of `size` bytes from a caller's header is usable by
// this version, which knows its first `known` bytes: it is not smaller,
// and every byte past those is 0.
bool struct_tail_is_zero(const void* record, size_t size, size_t known);

// `given` (null: the defaults) with each limit of 0 made the default and
// malloc and free where no allocator is given; false when `given` cannot be
// taken (a smaller struct, unknown fields set, half an allocator).
bool options_resolve(const KvfOptions* given, KvfOptions& chosen);

// A block of `bytes` bytes (at least one) from the allocator, or null.
void* allocate_with(const KvfAllocator& allocator, size_t bytes);
// Gives a block back; null is allowed.
void release_with(const KvfAllocator& allocator, void* block);
