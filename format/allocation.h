// The one seam through which the programs take heap blocks, so that a test
// can make a chosen allocation fail.
#pragma once

#include <cstddef>

void* allocate_block(size_t bytes);
void release_block(void* block);

// Arms the seam: the countdown-th allocation from now fails (1 = the next
// one); 0 disarms it.
void fail_allocation_after(int countdown);
