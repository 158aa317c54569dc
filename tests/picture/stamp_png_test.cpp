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
    PictureWriteError error;
    std::vector<uint8_t> bytes;
};

Written write_to_memory(const StampPicture& picture, const KvfAllocator* allocator) {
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

// Rows made one by one: the next row of `two_by_two`, or a failure at row
// `fail_at` (from 0; -1 never).
struct CountedRows {
    int made;
    int fail_at;
};

bool next_counted_row(void* context, uint8_t* row) {
    CountedRows* rows = static_cast<CountedRows*>(context);
    if (rows->made == rows->fail_at) return false;
    std::memcpy(row, two_by_two + 6 * rows->made++, 6);
    return true;
}

const PngText two_texts[] = {{"Title", "plain", 5, false}, {"Author", "J\xc3\xbcrg", 5, true}};

TEST(StampPng, RowsFromASourceAndTextChunksAreWrittenAndAFailingSourceStopsTheWrite) {
    StampPicture picture{};
    picture.width = 2;
    picture.height = 2;
    picture.channels = 3;
    CountedRows counted{0, -1};
    const PictureRowSource source{&counted, next_counted_row};
    picture.rows = &source;
    picture.texts = two_texts;
    picture.text_count = 2;
    Written written = write_to_memory(picture, nullptr);
    ASSERT_TRUE(written.ok) << written.error.message;
    const DecodedPng png = decode_png_bytes(written.bytes);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.pixels, std::vector<uint8_t>(two_by_two, two_by_two + 12));
    ASSERT_EQ(png.texts.size(), 2u);
    EXPECT_EQ(png.texts[0].keyword + "=" + png.texts[0].text, "Title=plain");
    EXPECT_FALSE(png.texts[0].international);
    EXPECT_EQ(png.texts[1].keyword + "=" + png.texts[1].text, "Author=J\xc3\xbcrg");
    EXPECT_TRUE(png.texts[1].international);

    // The source's failure is its own: the writer says nothing of it.
    counted = CountedRows{0, 1};
    written = write_to_memory(picture, nullptr);
    EXPECT_FALSE(written.ok);
    EXPECT_TRUE(written.error.rows_failed);
    EXPECT_EQ(written.error.system_error, 0);
    EXPECT_STREQ(written.error.message, "");
}

// Fails each of libpng's allocations in turn while `picture` is written;
// the first `ours` are the writer's own (the write and info structures, the
// row buffer), which it reports as "out of memory".
void expect_each_failed_allocation_reported(const StampPicture& picture, CountedRows& counted,
                                            int ours) {
    PngAllocations counting{0, 0, 0};
    const KvfAllocator allocator{failing_png_allocate, counted_png_release, &counting};
    counted = CountedRows{0, -1};
    const Written whole = write_to_memory(picture, &allocator);
    ASSERT_TRUE(whole.ok) << whole.error.message;
    EXPECT_TRUE(decode_png_bytes(whole.bytes).ok);
    EXPECT_EQ(counting.live, 0);
    ASSERT_GE(counting.made, ours + 1);

    for (int fail_at = 1; fail_at <= counting.made; ++fail_at) {
        SCOPED_TRACE(fail_at);
        counted = CountedRows{0, -1};
        PngAllocations failing{0, fail_at, 0};
        const KvfAllocator failing_allocator{failing_png_allocate, counted_png_release, &failing};
        const Written written = write_to_memory(picture, &failing_allocator);
        EXPECT_FALSE(written.ok);
        EXPECT_EQ(written.error.system_error, 0);
        // What fails inside libpng it names itself.
        const std::string message = written.error.message;
        if (fail_at <= ours) {
            EXPECT_EQ(message, "out of memory");
        } else {
            EXPECT_NE(message, "");
            EXPECT_NE(message, "out of memory");
        }
        EXPECT_EQ(failing.live, 0);
    }
}

TEST(StampPng, EachFailedAllocationIsAnErrorThatLeavesNothingAllocated) {
    StampPicture whole{};
    whole.width = 2;
    whole.height = 2;
    whole.channels = 3;
    whole.pixels = two_by_two;
    whole.gamma_numerator = 22;
    whole.gamma_denominator = 10;
    CountedRows counted{0, -1};
    {
        SCOPED_TRACE("whole");
        expect_each_failed_allocation_reported(whole, counted, 2);
    }
    // The same made row by row, with text chunks: the row buffer and the
    // texts are allocated too.
    StampPicture by_rows = whole;
    by_rows.pixels = nullptr;
    const PictureRowSource source{&counted, next_counted_row};
    by_rows.rows = &source;
    by_rows.texts = two_texts;
    by_rows.text_count = 2;
    SCOPED_TRACE("by rows");
    expect_each_failed_allocation_reported(by_rows, counted, 3);
}

} // namespace
