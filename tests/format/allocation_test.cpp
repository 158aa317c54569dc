/*
 * Checks that the armed countdown makes just the chosen allocation return null, counting from one,
 * and that arming with zero switches it off.
 */
#include <gtest/gtest.h>

#include "format/allocation.h"

TEST(Allocation, FailsExactlyTheArmedAllocationAndThenRecovers) {
    fail_allocation_after(3);
    void* first = allocate_block(8);
    void* second = allocate_block(8);
    void* third = allocate_block(8);
    void* fourth = allocate_block(8);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr);
    release_block(first);
    release_block(second);
    release_block(fourth);
}

TEST(Allocation, DisarmedSeamNeverFailsAndGivesABlockForZeroBytes) {
    fail_allocation_after(2);
    // Zero cancels the 2 armed above, which would otherwise fail the second allocation below.
    fail_allocation_after(0);
    void* empty = allocate_block(0);
    void* next = allocate_block(16);
    EXPECT_NE(empty, nullptr);
    EXPECT_NE(next, nullptr);
    release_block(empty);
    release_block(next);
}
