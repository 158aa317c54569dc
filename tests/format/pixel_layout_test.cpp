// Which pixel layout the header fields give, when the alpha channel is
// kept, and which types and depths the format defines for decoding.
#include "decode/pixel_layout.h"

#include <gtest/gtest.h>

namespace {

// Depth 15 takes two bytes like depth 16. Types 1 and 9 give indices at depths 8 and 16 and then
// need a usable entry size: 24 and 15 pass, 0 and 7 do not. At depth 24 type 1 gives plain
// colours, so an entry size of 0 does no harm there.
TEST(PixelLayout, TypesAndDepthsChooseTheLayout) {
    const struct {
        uint8_t type, depth, entry_size;
        LayoutStatus status;
        PixelKind kind;
        uint8_t bytes;
    } cases[] = {
        {2, 8, 0, layout_ok, pixel_grey8, 1},
        {3, 8, 0, layout_ok, pixel_grey8, 1},
        {2, 15, 0, layout_ok, pixel_word16, 2},
        {2, 16, 0, layout_ok, pixel_word16, 2},
        {10, 24, 0, layout_ok, pixel_bgr24, 3},
        {2, 32, 0, layout_ok, pixel_bgra32, 4},
        {1, 8, 24, layout_ok, pixel_index8, 1},
        {9, 16, 15, layout_ok, pixel_index16, 2},
        {1, 24, 0, layout_ok, pixel_bgr24, 3},
        {1, 8, 7, layout_bad_entry_size, pixel_grey8, 0},
        {9, 16, 0, layout_bad_entry_size, pixel_grey8, 0},
        {2, 0, 0, layout_bad_depth, pixel_grey8, 0},
        {2, 1, 0, layout_bad_depth, pixel_grey8, 0},
        {2, 12, 0, layout_bad_depth, pixel_grey8, 0},
        {2, 33, 0, layout_bad_depth, pixel_grey8, 0},
        {1, 4, 24, layout_bad_depth, pixel_grey8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " depth " << int(c.depth));
        // Fields in order: type, depth, palette entry size, descriptor, alpha attribute.
        const PictureFields fields{c.type, c.depth, c.entry_size, 0, 0};
        PixelLayout layout;
        ASSERT_EQ(pixel_layout(fields, layout), c.status);
        // For refused fields the kind and byte count in the table are mere fillers and are not
        // compared.
        if (c.status == layout_ok) {
            EXPECT_EQ(layout.kind, c.kind);
            EXPECT_EQ(layout.pixel_bytes, c.bytes);
            EXPECT_EQ(layout.compressed, c.type >= 9);
        }
    }
}

// The low four bits of the descriptor count the attribute bits. With 8 of them, attribute 3 keeps
// alpha as it is and attribute 4 keeps it as premultiplied; with 0 of them neither attribute has
// an effect.
TEST(PixelLayout, AlphaIsKeptOnlyWithAttributeBitsAndAnAlphaAttributeOfThreeOrFour) {
    for (uint8_t bits : {0, 1, 8, 15}) {
        for (uint8_t attribute = 0; attribute < 6; ++attribute) {
            // 0xF0 sets the upper half of the descriptor in every round, so the two direction
            // flags must come out true whatever the alpha fields say.
            const PictureFields fields{2, 32, 0, static_cast<uint8_t>(0xF0 | bits), attribute};
            PixelLayout layout;
            ASSERT_EQ(pixel_layout(fields, layout), layout_ok);
            const bool kept = bits != 0 && (attribute == 3 || attribute == 4);
            EXPECT_EQ(layout.alpha, kept) << int(bits) << " " << int(attribute);
            EXPECT_EQ(layout.premultiplied, kept && attribute == 4)
                << int(bits) << " " << int(attribute);
            EXPECT_TRUE(layout.right_to_left);
            EXPECT_TRUE(layout.top_down);
        }
    }
}

// This rule is stricter than pixel_layout: type 2 at depth 8 and type 1 at depth 24 get a layout
// there but are not defined here. Either of the top two descriptor bits (0x40, 0x80) also rules a
// picture out, while 0x2F and 0x38 pass.
TEST(PixelLayout, OnlyTheDefinedTypesAndDepthsAreDecodedWhole) {
    const struct {
        uint8_t type, depth, descriptor;
        bool defined;
    } cases[] = {
        {1, 8, 0, true},      {1, 16, 0, true},      {9, 8, 0, true},     {9, 16, 0x2F, true},
        {1, 24, 0, false},    {9, 4, 0, false},      {2, 15, 0, true},    {2, 16, 0, true},
        {2, 24, 0, true},     {10, 32, 0x38, true},  {2, 8, 0, false},    {10, 1, 0, false},
        {3, 8, 0, true},      {11, 8, 0, true},      {3, 16, 0, false},   {11, 1, 0, false},
        {2, 24, 0x40, false}, {10, 24, 0x80, false}, {3, 8, 0xC0, false}, {0, 8, 0, false},
        {4, 8, 0, false},     {32, 8, 0, false},     {33, 8, 0, false},   {34, 8, 0, false},
        {35, 8, 0, false},    {128, 24, 0, false},   {255, 24, 0, false},
    };
    for (const auto& c : cases) {
        // The entry size stays at 24, so the outcome depends on type, depth and descriptor alone.
        const PictureFields fields{c.type, c.depth, 24, c.descriptor, 0};
        EXPECT_EQ(picture_fields_defined(fields), c.defined)
            << "type " << int(c.type) << " depth " << int(c.depth) << " descriptor "
            << int(c.descriptor);
    }
}

} // namespace
