// An allocator for a FileSource or a reader that fails one chosen allocation,
// for the fault-injection loops: fail allocation N for N = 1, 2, ... until
// a run makes no allocation fail.
#pragma once

#include <cstddef>

#include "reader/source.h"

struct FailingAllocator {
    int fail_at = 0; // the allocation that fails, 1 = the first; 0: none
    int calls = 0;   // allocations asked for so far
    bool fired = false;
    int outstanding = 0; // blocks given and not yet released (through the KvfAllocator)
};

// An allocation over malloc; `context` is a FailingAllocator.
void* failing_allocate(void* context, size_t bytes);

// kvf.h's allocator over the same counting: failing_allocate, and a
// release that counts the blocks given back.
KvfAllocator failing_kvf_allocator(FailingAllocator& allocator);

// Points the source's allocator at `allocator`.
void use_allocator(FileSource& source, FailingAllocator& allocator);
