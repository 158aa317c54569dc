#include "failing_allocator.h"

#include <cstdlib>

void* failing_allocate(void* context, size_t bytes) {
    FailingAllocator& allocator = *static_cast<FailingAllocator*>(context);
    ++allocator.calls;
    if (allocator.calls == allocator.fail_at) {
        allocator.fired = true;
        return nullptr;
    }
    return std::malloc(bytes);
}

void use_allocator(KvfSource& source, FailingAllocator& allocator) {
    source.allocate = failing_allocate;
    source.allocate_context = &allocator;
}
