/*
 * Compares the size a header implies for an uncompressed file with expected totals, then checks
 * what is printed when the actual size differs. Headers are built with just the fields that bear
 * on size and go to the size function directly, or to the checker inside an output capture. A
 * total is 18 plus the id, colour map and pixel bytes.
 */
#include <gtest/gtest.h>

#include "run_program.h"
#include "reader/reading.h"
#include "classic/size_check.h"

namespace {

KvfHeader header_of(uint8_t id_length, uint16_t map_length, uint8_t entry_size, uint16_t width,
                    uint16_t height, uint8_t depth) {
    KvfHeader h{};
    h.id_length = id_length;
    h.color_map_length = map_length;
    h.color_map_entry_size = entry_size;
    h.width = width;
    h.height = height;
    h.pixel_depth = depth;
    return h;
}

} // namespace

TEST(SizeRule, CountsBytesPerPixelAndEntryByTheTruncatingRule) {
    // Bits 0..6 count 0 bytes, 7..14 one, 15..22 two, 23..30 three, 31..32 four.
    for (unsigned bits = 0; bits <= 32; ++bits) {
        // Same as (bits + 1) / 8 in integer division: 6 gives 0, 7 gives 1, 32 gives 33 / 8 = 4.
        const uint32_t counted = bits < 7 ? 0 : bits < 15 ? 1 : bits < 23 ? 2 : bits < 31 ? 3 : 4;
        const uint8_t b = static_cast<uint8_t>(bits);
        // One header has ten pixels and no colour map, the other ten map entries and no pixels, so
        // each term is measured alone.
        const KvfHeader pixels = header_of(0, 0, 0, 10, 1, b);
        const KvfHeader entries = header_of(0, 10, b, 0, 0, 0);
        EXPECT_EQ(kvf_uncompressed_file_size(&pixels), 18 + 10 * counted) << bits;
        EXPECT_EQ(kvf_uncompressed_file_size(&entries), 18 + 10 * counted) << bits;
    }
}

TEST(SizeRule, AddsHeaderIdColourMapAndPixels) {
    struct Case {
        KvfHeader header;
        uint32_t expected;
    };
    // The first is 18 + 5 + 32 * 32 * 3 = 3095. In the last two the pixel product 17179344900 is
    // cut to 4294443012; the final sum, 4294705425, still fits in 32 bits.
    const Case cases[] = {
        {header_of(5, 0, 0, 32, 32, 24), 3095},
        {header_of(0, 256, 15, 0, 0, 0), 18 + 512},
        {header_of(255, 256, 24, 640, 480, 8), 18 + 255 + 768 + 307200},
        {header_of(0, 0, 0, 100, 100, 1), 18},
        // Every term is unsigned: 16-bit fields above 32767 count in full.
        {header_of(0, 0, 0, 40000, 2, 8), 80018},
        // The pixel product keeps its low 32 bits.
        {header_of(0, 0, 0, 65535, 65535, 32), 18u + 4294443012u},
        {header_of(255, 65535, 32, 65535, 65535, 32),
         static_cast<uint32_t>(18u + 255u + 262140u + 4294443012u)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvf_uncompressed_file_size(&c.header), c.expected);
    }
}

TEST(SizeCheck, PrintsTheTwoErrorLinesOnlyWhenTheSizeDiffers) {
    const KvfHeader h = header_of(5, 0, 0, 32, 32, 24);
    EXPECT_EQ(capture_stdout([&] { check_uncompressed_size(h, 3095); }), "");
    const std::string error =
        "Image File Format Error\n  Uncompressed File Size Should Be 3095 Bytes\n";
    // One byte over fails just as one byte under does: the size must be equal, not merely
    // sufficient.
    EXPECT_EQ(capture_stdout([&] { check_uncompressed_size(h, 3096); }), error);
    EXPECT_EQ(capture_stdout([&] { check_uncompressed_size(h, 3094); }), error);
    EXPECT_EQ(capture_stdout([&] { check_uncompressed_size(h, 0); }), error);
    // The rule's value is 32-bit; the size is not cut to 32 bits to match it.
    EXPECT_EQ(capture_stdout([&] { check_uncompressed_size(h, (uint64_t{1} << 32) + 3095); }),
              error);
}

TEST(SizeCheck, PrintsALengthAbove2GigabytesAsItsUnsignedValue) {
    // 18 + 4294443012 = 4294443030; as a signed 32-bit value it would print as -524266.
    const KvfHeader h = header_of(0, 0, 0, 65535, 65535, 32);
    EXPECT_EQ(capture_stdout([&] { check_uncompressed_size(h, 100); }),
              "Image File Format Error\n  Uncompressed File Size Should Be 4294443030 Bytes\n");
}
