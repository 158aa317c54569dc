// Which pixel layout a header gives, when the alpha channel is kept, and
// the names of the PNGs.
#include "stamp_pixels.h"

#include <gtest/gtest.h>

#include <string>

#include "output_names.h"

namespace {

// An indexed picture (types 1 and 9 here) at depth 8 or 16 also needs a usable colour map entry
// size: 24 and 15 pass, 7 and 0 are refused. At depth 24 type 1 gives plain bgr24 even with entry
// size 0, and at depth 4 the depth is refused although the entry size is good.
TEST(StampPixelFormat, TypesAndDepthsChooseTheLayout) {
    const struct {
        uint8_t type, depth, entry_size;
        StampFormatStatus status;
        StampPixelKind kind;
        uint8_t bytes;
    } cases[] = {
        {2, 8, 0, stamp_format_ok, stamp_grey8, 1},     {3, 8, 0, stamp_format_ok, stamp_grey8, 1},
        {2, 15, 0, stamp_format_ok, stamp_word16, 2},   {2, 16, 0, stamp_format_ok, stamp_word16, 2},
        {10, 24, 0, stamp_format_ok, stamp_bgr24, 3},   {2, 32, 0, stamp_format_ok, stamp_bgra32, 4},
        {1, 8, 24, stamp_format_ok, stamp_index8, 1},   {9, 16, 15, stamp_format_ok, stamp_index16, 2},
        {1, 24, 0, stamp_format_ok, stamp_bgr24, 3},    {1, 8, 7, stamp_format_bad_entry_size, stamp_grey8, 0},
        {9, 16, 0, stamp_format_bad_entry_size, stamp_grey8, 0},
        {2, 0, 0, stamp_format_bad_depth, stamp_grey8, 0}, {2, 1, 0, stamp_format_bad_depth, stamp_grey8, 0},
        {2, 12, 0, stamp_format_bad_depth, stamp_grey8, 0}, {2, 33, 0, stamp_format_bad_depth, stamp_grey8, 0},
        {1, 4, 24, stamp_format_bad_depth, stamp_grey8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " depth " << int(c.depth));
        KvfHeader header{};
        header.image_type = c.type;
        header.pixel_depth = c.depth;
        header.color_map_entry_size = c.entry_size;
        StampPixelFormat format;
        ASSERT_EQ(stamp_pixel_format(header, 0, format), c.status);
        // Rows that expect a refusal carry stamp_grey8 and 0 only as fillers, so the format is
        // compared only on success.
        if (c.status == stamp_format_ok) {
            EXPECT_EQ(format.kind, c.kind);
            EXPECT_EQ(format.pixel_bytes, c.bytes);
        }
    }
}

TEST(StampPixelFormat, AlphaIsKeptOnlyWithAttributeBitsAndAnAlphaAttributeOfThreeOrFour) {
    for (uint8_t bits : {0, 1, 8, 15}) {
        for (uint8_t attribute = 0; attribute < 6; ++attribute) {
            KvfHeader header{};
            header.image_type = 2;
            header.pixel_depth = 32;
            // The high four bits are set throughout to show that they don't count as attribute
            // bits: with bits 0 the descriptor is 0xF0 and alpha is still dropped.
            header.image_descriptor = static_cast<uint8_t>(0xF0 | bits);
            StampPixelFormat format;
            ASSERT_EQ(stamp_pixel_format(header, attribute, format), stamp_format_ok);
            // Attribute 3 keeps alpha as it is, 4 keeps it and marks it premultiplied. Bits 8 with
            // attribute 4 gives four channels; bits 0 with attribute 4 gives three, though the
            // pixel still has 32 bits.
            const bool kept = bits != 0 && (attribute == 3 || attribute == 4);
            EXPECT_EQ(format.alpha, kept) << int(bits) << " " << int(attribute);
            EXPECT_EQ(format.premultiplied, kept && attribute == 4) << int(bits) << " " << int(attribute);
            EXPECT_EQ(stamp_channels(format), kept ? 4u : 3u);
        }
    }
}

// Only a dot after the last slash can start an extension, so dir.v2/photo keeps its folder intact,
// and a leading dot, as in .hidden, belongs to the name.
TEST(StampNames, TheLastExtensionOfTheBaseNameBecomesStampPng) {
    const struct {
        const char* file;
        const char* output;
    } cases[] = {
        {"photo.kvf", "photo-stamp.png"},
        {"photo", "photo-stamp.png"},
        {"dir.v2/photo", "dir.v2/photo-stamp.png"},
        {"dir.v2/photo.tar.kvf", "dir.v2/photo.tar-stamp.png"},
        {"./.hidden", "./.hidden-stamp.png"},
        {"photo.", "photo-stamp.png"},
        {"/abs/x.y/z", "/abs/x.y/z-stamp.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(output_file_name(c.file, "-stamp.png"), c.output) << c.file;
    EXPECT_EQ(output_file_name("dir.v2/photo.kvf", ".png"), "dir.v2/photo.png");
    // The file's own folder is dropped before joining, and a slash is added only when the target
    // folder doesn't already end in one.
    EXPECT_EQ(name_in_folder("out", "dir.v2/photo-stamp.png"), "out/photo-stamp.png");
    EXPECT_EQ(name_in_folder("out/", "photo-stamp.png"), "out/photo-stamp.png");
    EXPECT_EQ(name_in_folder("/", "a/b.png"), "/b.png");
}

} // namespace
