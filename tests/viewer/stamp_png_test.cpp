// The PNG writer's own failures: libpng refusing a picture, and every one
// of libpng's allocations failing in turn.
#include "stamp_png.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stamp_test_support.h"

// The allocator a test gives the PNG writer: fails the allocation numbered
// `fail_at` (from 1; 0 fails none) and counts what is still allocated.
struct PngAllocations {
    int made;
    int fail_at;
    int live;
};

void* failing_png_allocate(void* context, size_t size) {
    PngAllocations* state = static_cast<PngAllocations*>(context);
    if (++state->made == state->fail_at) return nullptr;
    void* pointer = std::malloc(size);
    if (pointer != nullptr) ++state->live;
    return pointer;
}

void counted_png_release(void* context, void* pointer) {
    PngAllocations* state = static_cast<PngAllocations*>(context);
    if (pointer != nullptr) --state->live;
    std::free(pointer);
}

namespace {

struct Written {
    bool ok;
    PngWriteError error;
    std::vector<uint8_t> bytes;
};

Written write_to_memory(const StampPicture& picture, const PngAllocator* allocator) {
    Written written{};
    FILE* stream = std::tmpfile();
    if (stream == nullptr) return written;
    written.ok = write_png_stream(stream, picture, written.error, allocator);
    std::rewind(stream);
    int c;
    while ((c = std::getc(stream)) != EOF) written.bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(stream);
    return written;
}

const uint8_t two_by_two[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

TEST(StampPng, WhatLibpngRefusesIsNamedInItsOwnWords) {
    StampPicture picture{};
    picture.width = 0; // a PNG has no empty picture
    picture.height = 2;
    picture.channels = 3;
    picture.pixels = two_by_two;
    const Written written = write_to_memory(picture, nullptr);
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.error.system_error, 0);
    EXPECT_STREQ(written.error.message, "Invalid IHDR data");
}

TEST(StampPng, EachFailedAllocationIsAnErrorThatLeavesNothingAllocated) {
    StampPicture picture{};
    picture.width = 2;
    picture.height = 2;
    picture.channels = 3;
    picture.pixels = two_by_two;
    picture.gamma_numerator = 22;
    picture.gamma_denominator = 10;

    PngAllocations counting{0, 0, 0};
    const PngAllocator allocator{&counting, failing_png_allocate, counted_png_release};
    const Written whole = write_to_memory(picture, &allocator);
    ASSERT_TRUE(whole.ok) << whole.error.message;
    EXPECT_TRUE(decode_png_bytes(whole.bytes).ok);
    EXPECT_EQ(counting.live, 0);
    ASSERT_GE(counting.made, 3);

    for (int fail_at = 1; fail_at <= counting.made; ++fail_at) {
        SCOPED_TRACE(fail_at);
        PngAllocations failing{0, fail_at, 0};
        const PngAllocator failing_allocator{&failing, failing_png_allocate, counted_png_release};
        const Written written = write_to_memory(picture, &failing_allocator);
        EXPECT_FALSE(written.ok);
        EXPECT_EQ(written.error.system_error, 0);
        // The write and info structures are ours to report; what fails
        // inside libpng it names itself.
        const std::string message = written.error.message;
        if (fail_at <= 2) {
            EXPECT_EQ(message, "out of memory");
        } else {
            EXPECT_NE(message, "");
            EXPECT_NE(message, "out of memory");
        }
        EXPECT_EQ(failing.live, 0);
    }
}

} // namespace
