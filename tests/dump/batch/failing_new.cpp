#include "failing_new.h"

#include <cstdlib>
#include <new>

NewFailure new_failure;

void* operator new(std::size_t size) {
    if (new_failure.armed && ++new_failure.calls == new_failure.fail_at) {
        new_failure.fired = true;
        throw std::bad_alloc();
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// As the standard library's own: the throwing form's failure as null, so
// that these allocations fail in turn too, and come from the same heap as
// every other block the replaced deletes release (a sanitizer's own
// nothrow form would not).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
