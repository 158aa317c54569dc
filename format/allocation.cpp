#include "allocation.h"

#include <cstdlib>

namespace {

// Allocations left before the armed one fails; 0 when disarmed.
int allocations_until_failure = 0;

} // namespace

void* allocate_block(size_t bytes) {
    if (allocations_until_failure > 0) {
        --allocations_until_failure;
        if (allocations_until_failure == 0) return nullptr;
    }
    // An empty table is still a table: never hand back null for 0 bytes.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void release_block(void* block) { std::free(block); }

void fail_allocation_after(int countdown) {
    allocations_until_failure = countdown > 0 ? countdown : 0;
}
