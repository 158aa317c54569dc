// Cut files, the limits, failing allocations and what the decoder does
// not decode.
#include <gtest/gtest.h>

#include <cstring>

#include "decode_support.h"
#include "kvf_builder.h"

namespace {

constexpr uint16_t cut_width = 5, cut_height = 4;

// Values are never 0, so a decoded pixel cannot be mistaken for a cleared one. Neighbouring pairs
// are equal, which gives the packets both runs and single pixels: row 0 is 1, 1, 2, 2, 3. Rows do
// not share values, as row 1 starts at 8.
uint8_t value_at(unsigned x, unsigned y) { return static_cast<uint8_t>(1 + x / 2 + y * 7); }

// A 5 x 4 24-bit picture, uncompressed or as packets that start anew in
// each stored row; `row_ends` gets the file offset where each stored row's
// data ends.
Bytes cut_file(bool packed, uint8_t descriptor, std::vector<size_t>& row_ends) {
    KvfFixture f;
    f.header.image_type = packed ? 10 : 2;
    f.header.width = cut_width;
    f.header.height = cut_height;
    f.header.image_descriptor = descriptor;
    f.image_id = {1, 2};
    Bytes data;
    row_ends.clear();
    for (unsigned k = 0; k < cut_height; ++k) {
        // Without bit 0x20 the rows are stored bottom first, so stored row 0 is picture row 3.
        const unsigned y = (descriptor & 0x20) != 0 ? k : cut_height - 1 - k;
        Bytes row;
        for (unsigned x = 0; x < cut_width; ++x) row.insert(row.end(), 3, value_at(x, y));
        // Each pixel is one value three times, so channel order plays no part. Packing row by row
        // keeps packets from crossing a row end, which gives every row a definite end in the file.
        if (packed) row = run_length_packets(row, 3);
        data.insert(data.end(), row.begin(), row.end());
        // The header takes 18 bytes and the image ID 2. Uncompressed rows of 15 bytes end at 35,
        // 50, 65 and 80.
        row_ends.push_back(18 + 2 + data.size());
    }
    f.pixels = data;
    return build_kvf(f);
}

TEST(DecodeFailures, EveryCutGivesItsOffsetAndTheCompleteRowsInStoredOrder) {
    for (bool packed : {false, true}) {
        // The three descriptors are bottom-up, top-down, and top-down with each row stored right
        // to left.
        for (uint8_t descriptor : {0x00, 0x20, 0x30}) {
            std::vector<size_t> row_ends;
            const Bytes full = cut_file(packed, descriptor, row_ends);
            const uint64_t data_offset = 20;
            // The loop stops one byte short of the full file, so at least the last stored row is
            // always incomplete.
            for (size_t length = 0; length < full.size(); ++length) {
                SCOPED_TRACE(testing::Message() << "packed " << packed << " descriptor "
                                                << int(descriptor) << " cut at " << length);
                const Bytes file(full.begin(), full.begin() + static_cast<ptrdiff_t>(length));
                // A row counts once its last byte is there: uncompressed, a cut at 50 leaves two
                // complete rows and a cut at 49 only one.
                uint32_t complete = 0;
                while (complete < cut_height && row_ends[complete] <= length) ++complete;
                // The shape comes from the whole header, even when the cut takes it.
                const PictureShape shape = shape_of(full);
                for (bool in_file : {false, true}) {
                    TestInput input(file, in_file);
                    TestAllocator allocator;
                    // The buffer starts as 0xEE, so rows that are missing must really be cleared
                    // to 0 and not just left alone.
                    Bytes pixels(size_t{cut_width} * cut_height * 3, 0xEE);
                    IndexMisses misses{};
                    const DecodeResult r =
                        decode_picture(input.input, allocator.memory(), default_limits, shape, 3,
                                       pixels.data(), pixels.size(), misses);
                    ASSERT_EQ(r.status, decode_truncated);
                    // A cut inside the header or the image ID is reported at 20, where the pixel
                    // data should begin. Any later cut is reported at the file's new end.
                    EXPECT_EQ(r.offset, length < data_offset ? data_offset : length);
                    EXPECT_EQ(r.rows_complete, complete);
                    EXPECT_EQ(allocator.live, 0);
                    // The complete rows are decoded, the others 0.
                    for (unsigned k = 0; k < cut_height; ++k) {
                        const unsigned y = (descriptor & 0x20) != 0 ? k : cut_height - 1 - k;
                        for (unsigned x = 0; x < cut_width; ++x) {
                            // Bit 0x10 mirrors the row: picture column 0 shows the value stored
                            // for column 4.
                            const unsigned shown = (descriptor & 0x10) != 0 ? cut_width - 1 - x : x;
                            const uint8_t want = k < complete ? value_at(shown, y) : 0;
                            ASSERT_EQ(pixels[(y * cut_width + x) * 3], want) << x << "," << y;
                        }
                    }

                    // Row by row, top first: the rows up to the first missing one.
                    PictureDecoder* decoder = nullptr;
                    DecodeResult started =
                        decoder_start(input.input, allocator.memory(), default_limits, shape, 3,
                                      rows_upright, decoder);
                    // Starting succeeds even on a cut file, and the missing data is reported only
                    // when a row is asked for.
                    ASSERT_EQ(started.status, decode_ok);
                    Bytes row(size_t{cut_width} * 3);
                    uint32_t delivered = 0;
                    DecodeResult last{};
                    while ((last = decoder_row(*decoder, row.data())).status == decode_ok)
                        ++delivered;
                    EXPECT_EQ(last.status, decode_truncated);
                    EXPECT_EQ(last.rows_complete, complete);
                    // In a bottom-up file the top row is stored last, and every cut damages it, so
                    // nothing can be delivered top first. rows_complete still counts the stored
                    // rows that are whole.
                    EXPECT_EQ(delivered, (descriptor & 0x20) != 0 ? complete : 0u);
                    // The failing call clears the row buffer, so the row delivered before it does
                    // not linger there.
                    EXPECT_EQ(row, Bytes(row.size(), 0));
                    // The failure stays.
                    EXPECT_EQ(decoder_row(*decoder, row.data()).status, decode_truncated);
                    decoder_finish(decoder);
                    EXPECT_EQ(allocator.live, 0);
                }
            }
        }
    }
}

TEST(DecodeFailures, AColourMapPastTheEndIsNamedBeforeAnyPixel) {
    KvfFixture f;
    f.header.image_type = 1;
    f.header.pixel_depth = 8;
    f.header.color_map_type = 1;
    f.header.color_map_length = 10;
    f.header.color_map_entry_size = 24;
    // Ten entries of 24 bits need 30 bytes, so the file ends one byte too early. There is no image
    // ID, which puts the map, and the reported offset, at 18.
    f.file_size = 18 + 29;
    const Bytes file = build_kvf(f);
    const Decoded d = decode_whole(file, 4);
    EXPECT_EQ(d.result.status, decode_map_past_end);
    EXPECT_EQ(d.result.offset, 18u);
}

// A header of `width` x `height` 24-bit pixels and nothing after it but
// 82 bytes.
Bytes huge_header(uint8_t type, uint8_t descriptor, uint16_t width, uint16_t height) {
    KvfFixture f;
    f.header.image_type = type;
    f.header.width = width;
    f.header.height = height;
    f.header.image_descriptor = descriptor;
    f.pixels = Bytes(82, 0x81);
    return build_kvf(f);
}

TEST(DecodeFailures, LimitsRefuseBeforeAnyLargeAllocation) {
    // The started status is what decoder_start must return. first_row is looked at only when
    // starting succeeds, so it is just a filler in the rows that expect decode_limit. Limits are
    // inclusive: 32768 x 32768 is exactly 1 Gi pixels and passes, as does 100 x 100 under a limit
    // of 10000. The row starts need 27 * 16 = 432 bytes, so a byte limit of 431 is refused. A
    // limit of 29999 bytes is below the whole picture's 30000, yet decoding by rows can still
    // start.
    const struct {
        const char* name;
        uint8_t type, descriptor;
        uint16_t width, height;
        RowOrder order;
        KvfLimits limits;
        DecodeStatus started; // by rows
        DecodeStatus first_row;
    } cases[] = {
        // 65535 x 65535 passes the default 1 Gi pixels.
        {"pixels, rows", 2, 0x20, 65535, 65535, rows_upright, default_limits, decode_limit,
         decode_ok},
        {"pixels lifted, uncompressed rows",
         2,
         0x00,
         65535,
         65535,
         rows_upright,
         {UINT64_MAX, UINT64_MAX, UINT64_MAX},
         decode_ok,
         decode_truncated},
        // 1 Gi pixels: by rows only rows are held.
        {"one gigapixel, uncompressed", 2, 0x00, 32768, 32768, rows_upright, default_limits,
         decode_ok, decode_truncated},
        {"one gigapixel, run-length top-down", 10, 0x20, 32768, 32768, rows_upright, default_limits,
         decode_ok, decode_truncated},
        // Bottom-up run-length rows hold a note of where each row starts:
        // 16 bytes for each row the data can hold, and one more (27 for
        // 100 pixels a row).
        {"one gigapixel, run-length bottom-up", 10, 0x00, 32768, 32768, rows_upright,
         default_limits, decode_ok, decode_truncated},
        {"bottom-up, stored order", 10, 0x00, 32768, 32768, rows_stored, default_limits, decode_ok,
         decode_truncated},
        {"bottom-up under a byte limit below the picture",
         10,
         0x00,
         100,
         100,
         rows_upright,
         {29999, UINT64_MAX, UINT64_MAX},
         decode_ok,
         decode_truncated},
        {"bottom-up under a byte limit below the row starts",
         10,
         0x00,
         100,
         100,
         rows_upright,
         {431, UINT64_MAX, UINT64_MAX},
         decode_limit,
         decode_ok},
        {"bottom-up at the byte limit of the row starts",
         10,
         0x00,
         100,
         100,
         rows_upright,
         {432, UINT64_MAX, UINT64_MAX},
         decode_ok,
         decode_truncated},
        {"pixel limit exact",
         2,
         0x20,
         100,
         100,
         rows_upright,
         {UINT64_MAX, 10000, UINT64_MAX},
         decode_ok,
         decode_truncated},
        {"pixel limit passed",
         2,
         0x20,
         100,
         101,
         rows_upright,
         {UINT64_MAX, 10000, UINT64_MAX},
         decode_limit,
         decode_ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = huge_header(c.type, c.descriptor, c.width, c.height);
        const PictureShape shape = shape_of(file);
        for (bool in_file : {false, true}) {
            TestInput input(file, in_file);
            TestAllocator allocator;
            PictureDecoder* decoder = nullptr;
            const DecodeResult r = decoder_start(input.input, allocator.memory(), c.limits, shape,
                                                 3, c.order, decoder);
            // The allocation bound below leaves room for the widest row, 65535 * 3 = 196605 bytes,
            // but not for a whole large picture.
            ASSERT_EQ(r.status, c.started);
            // Nothing larger than a chunk or a row of 65535 pixels was asked for.
            EXPECT_LE(allocator.largest, 256u * 1024u);
            if (r.status == decode_ok) {
                Bytes row(size_t{c.width} * 3);
                EXPECT_EQ(decoder_row(*decoder, row.data()).status, c.first_row);
            }
            // This also runs after a refused start, so a refusal must leave the pointer in a state
            // that decoder_finish accepts.
            decoder_finish(decoder);
            EXPECT_EQ(allocator.live, 0);
        }
        // Whole, into a buffer the decoder is never given: refused by the limit first.
        TestInput input(file);
        TestAllocator allocator;
        IndexMisses misses{};
        // Three bytes hold a single pixel, less than any case needs, so a picture that passes the
        // limits must be refused for its buffer instead.
        uint8_t small[3];
        const DecodeResult whole = decode_picture(input.input, allocator.memory(), c.limits, shape,
                                                  3, small, sizeof small, misses);
        // The product is formed in 64 bits, since 65535 * 65535 * 3 is about three times what 32
        // bits can hold.
        const uint64_t bytes = uint64_t{c.width} * c.height * 3;
        const bool over = uint64_t{c.width} * c.height > c.limits.max_image_pixels ||
                          bytes > c.limits.max_image_bytes;
        EXPECT_EQ(whole.status, over ? decode_limit : decode_short_buffer);
        // Both refusals must come before the first allocation.
        EXPECT_EQ(allocator.calls, 0);
    }
}

TEST(DecodeFailures, EveryFailedAllocationGivesNoMemoryAndLeavesNothing) {
    // A colour-mapped bottom-up run-length picture from a file: the decoder,
    // the palette, the stored entries, the chunk and the row starts.
    const Bytes file = mapped_packets_file(32);
    const PictureShape shape = shape_of(file);
    for (bool in_file : {false, true}) {
        for (RowOrder order : {rows_upright, rows_stored}) {
            Bytes reference;
            int fail_at = 1;
            // Each round makes a later allocation fail, until one round succeeds because the
            // decoder never gets as far as the armed one. No count is needed in advance, and
            // fail_at ends one past the number of allocations made.
            for (;; ++fail_at) {
                SCOPED_TRACE(testing::Message() << "file " << in_file << " order " << int(order)
                                                << " failing allocation " << fail_at);
                TestInput input(file, in_file);
                TestAllocator allocator;
                allocator.fail_at = fail_at;
                PictureDecoder* decoder = nullptr;
                const DecodeResult r = decoder_start(input.input, allocator.memory(),
                                                     default_limits, shape, 4, order, decoder);
                if (r.status == decode_no_memory) {
                    // A failed start hands out no decoder, so the start itself must give back
                    // whatever it had already allocated.
                    EXPECT_EQ(decoder, nullptr);
                    EXPECT_EQ(allocator.live, 0);
                    continue;
                }
                ASSERT_EQ(r.status, decode_ok);
                // The run that made no allocation fail decodes every row.
                EXPECT_LT(allocator.calls, fail_at);
                // A row is 3 pixels of 4 bytes. The two rows make up the 24 bytes checked at the
                // end.
                Bytes row(12);
                for (int k = 0; k < 2; ++k) {
                    ASSERT_EQ(decoder_row(*decoder, row.data()).status, decode_ok);
                    reference.insert(reference.end(), row.begin(), row.end());
                }
                // After the last row a further call reports the end rather than an error.
                EXPECT_EQ(decoder_row(*decoder, row.data()).status, decode_end);
                decoder_finish(decoder);
                EXPECT_EQ(allocator.live, 0);
                break;
            }
            // Memory: decoder and palette; a file adds the entries and the chunk;
            // upright bottom-up adds the row starts.
            const int expected = 2 + (in_file ? 2 : 0) + (order == rows_upright ? 1 : 0);
            // From memory in stored order there are 2 allocations, so the loop ends at 3. From a
            // file in upright order there are 5, and it ends at 6.
            EXPECT_EQ(fail_at, expected + 1) << in_file << " " << int(order);
            EXPECT_EQ(reference.size(), 24u);
        }
    }
}

TEST(DecodeFailures, AReadFailureGivesItsOffsetAndErrno) {
    KvfFixture f;
    f.header.width = 2;
    f.header.height = 2;
    const Bytes file = build_kvf(f);
    DecodeInput input{};
    // The input claims the full size, so the decoder sees no cut and has to meet the failure in
    // the read itself.
    input.size = file.size();
    // Every read fails at once with 5, the value that must come back unchanged as system_error.
    input.read = [](void*, uint64_t, void*, size_t) { return 5; };
    TestAllocator allocator;
    Bytes pixels(12);
    IndexMisses misses{};
    const DecodeResult r = decode_picture(input, allocator.memory(), default_limits, shape_of(file),
                                          3, pixels.data(), pixels.size(), misses);
    EXPECT_EQ(r.status, decode_read_failed);
    EXPECT_EQ(r.system_error, 5);
    EXPECT_EQ(r.offset, 18u); // the first row stored, read first
    EXPECT_EQ(allocator.live, 0);
}

} // namespace
