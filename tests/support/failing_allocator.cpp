/*
 * Counts allocation requests and makes one chosen request return null, so that a test can drive
 * code through its out-of-memory paths; the pair handed out as a KvfAllocator also tracks the
 * blocks still held.
 */
#include "failing_allocator.h"

#include <cstdlib>

void* failing_allocate(void* context, size_t bytes) {
    FailingAllocator& allocator = *static_cast<FailingAllocator*>(context);
    ++allocator.calls;
    // The count was raised first, so fail_at 1 hits the first call; later calls succeed again.
    if (allocator.calls == allocator.fail_at) {
        allocator.fired = true;
        return nullptr;
    }
    return std::malloc(bytes);
}

namespace {

void* counted_allocate(void* context, size_t bytes) {
    void* block = failing_allocate(context, bytes);
    if (block != nullptr) ++static_cast<FailingAllocator*>(context)->outstanding;
    return block;
}

void counted_release(void* context, void* block) {
    if (block == nullptr) return;
    --static_cast<FailingAllocator*>(context)->outstanding;
    std::free(block);
}

} // namespace

KvfAllocator failing_kvf_allocator(FailingAllocator& allocator) {
    return KvfAllocator{counted_allocate, counted_release, &allocator};
}

void use_allocator(FileSource& source, FailingAllocator& allocator) {
    source.allocator = failing_kvf_allocator(allocator);
}
