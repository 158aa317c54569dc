// Every image type and depth the format defines, in each orientation,
// against the picture the fixture means; the packet kinds; the alpha rules.
// Each fixture is decoded whole and row by row, from memory and from a
// file, into RGBA, RGB and grey.
#include <gtest/gtest.h>

#include <string>

#include "decode_support.h"
#include "kvf_builder.h"

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// Repeats the top three bits below the five, so both ends of the range stay exact: 0 gives 0, 31
// gives 255, and 17 gives 136 | 4 = 140. It holds only for v up to 31.
uint8_t widen5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// The 3 x 2 picture, upright, in 5-bit components so that every depth
// holds it exactly.
constexpr unsigned picture_width = 3, picture_height = 2;
// Listed in upright reading order, pixels 0 to 2 on top and 3 to 5 below. All six differ, so a row
// or column taken in the wrong direction changes the result.
const unsigned five_bit[6][3] = {{31, 0, 0},  {0, 31, 0},  {0, 0, 31},
                                 {31, 31, 0}, {3, 17, 29}, {10, 20, 30}};
const uint8_t greys[6] = {10, 60, 110, 160, 210, 250};

Rgba colour_of(unsigned p, bool grey) {
    if (grey) return Rgba{greys[p], greys[p], greys[p], 255};
    return Rgba{widen5(five_bit[p][0]), widen5(five_bit[p][1]), widen5(five_bit[p][2]), 255};
}

// A colour stored at `bits` (15, 16, 24, 32), as a pixel or a map entry.
void put_colour(Bytes& out, unsigned p, unsigned bits) {
    const unsigned r = five_bit[p][0], g = five_bit[p][1], b = five_bit[p][2];
    if (bits == 15 || bits == 16) {
        // Bit 15 takes no part without alpha.
        put_word(out, static_cast<uint16_t>(b | (g << 5) | (r << 10) | (bits == 16 ? 0x8000 : 0)));
        return;
    }
    // Blue is stored first and red last, the reverse of the order in which decoded pixels are
    // expected.
    out.insert(out.end(), {widen5(b), widen5(g), widen5(r)});
    // The fourth byte is deliberately not 255. The descriptors used with picture_file have no
    // attribute bits, so the decoder must ignore it and still give alpha 255.
    if (bits == 32) out.push_back(0x40);
}

struct PictureCase {
    uint8_t type;
    uint8_t depth;
    uint8_t entry_size; // colour-mapped, or a map a true-colour file carries
    // Index of the first map entry. Pixels store origin + p, so a decoder that forgets to subtract
    // it picks the wrong colour.
    uint16_t origin;
};

std::string name_of(const PictureCase& c, uint8_t descriptor) {
    return "type " + std::to_string(c.type) + " depth " + std::to_string(c.depth) + " entries " +
           std::to_string(c.entry_size) + " descriptor " + std::to_string(descriptor);
}

// The file of the 3 x 2 picture in the case's layout and orientation, with
// a three-byte image ID.
Bytes picture_file(const PictureCase& c, uint8_t descriptor) {
    // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3, so each test here names a pair.
    // Whatever is neither mapped nor grey is stored as true colour.
    const bool mapped = c.type == 1 || c.type == 9;
    const bool grey = c.type == 3 || c.type == 11;
    KvfFixture f;
    f.header.image_type = c.type;
    f.header.pixel_depth = c.depth;
    f.header.width = picture_width;
    f.header.height = picture_height;
    f.header.image_descriptor = descriptor;
    f.image_id = {'i', 'd', '!'};
    if (c.entry_size != 0) {
        // Six colours and one more that no pixel uses.
        f.header.color_map_type = 1;
        f.header.color_map_origin = c.origin;
        f.header.color_map_length = 7;
        f.header.color_map_entry_size = c.entry_size;
        Bytes map;
        // p % 6 makes the seventh entry a copy of the first colour, which keeps put_colour inside
        // its six-colour table.
        for (unsigned p = 0; p < 7; ++p) put_colour(map, p % 6, c.entry_size);
        f.color_map = map;
    }
    Bytes stored;
    for (unsigned k = 0; k < picture_height; ++k) {
        // Bit 0x20 means the top row is stored first. Without it the k-th stored row is counted
        // from the bottom: k = 0 gives y = 1.
        const unsigned y = (descriptor & 0x20) != 0 ? k : picture_height - 1 - k;
        for (unsigned i = 0; i < picture_width; ++i) {
            // Bit 0x10 means each row is stored right to left. With descriptor 0x10 the first
            // stored pixel has y = 1 and x = 2, so p = 5, the bottom right corner.
            const unsigned x = (descriptor & 0x10) != 0 ? picture_width - 1 - i : i;
            const unsigned p = y * picture_width + x;
            if (mapped && c.depth == 8) {
                stored.push_back(static_cast<uint8_t>(c.origin + p));
            } else if (mapped) {
                put_word(stored, static_cast<uint16_t>(c.origin + p));
            } else if (grey) {
                stored.push_back(greys[p]);
            } else {
                put_colour(stored, p, c.depth);
            }
        }
    }
    // Run-length: one raw packet of all six pixels crosses the scan line.
    f.pixels = c.type >= 9 ? run_length_packets(stored, (c.depth + 7) / 8) : stored;
    return build_kvf(f);
}

// Builds the picture upright whatever the file's orientation, so one expectation serves all four
// descriptors.
Bytes expected_pixels(bool grey_image, unsigned channels) {
    Bytes out;
    for (unsigned p = 0; p < picture_width * picture_height; ++p) {
        const Rgba c = colour_of(p, grey_image);
        if (channels == 1) {
            // Adding 500 before dividing by 1000 rounds to nearest. Pure red gives (299 * 255 +
            // 500) / 1000 = 76, where the exact value is 76.245.
            const unsigned luma = (299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000;
            // The weights add up to 1000, so for equal components the formula would give back the
            // same value. A grey image must therefore come through to one channel unchanged.
            out.push_back(grey_image ? c.r : static_cast<uint8_t>(luma));
        } else {
            out.insert(out.end(), {c.r, c.g, c.b});
            if (channels == 4) out.push_back(c.a);
        }
    }
    return out;
}

// There are 28 cases: 16 mapped, 10 true-colour and 2 grey. Each is decoded in four orientations,
// three channel counts and from two kinds of input, so the traces are needed to tell which
// combination failed.
TEST(DecodePictures, EveryTypeDepthMapEntrySizeAndOrientation) {
    std::vector<PictureCase> cases;
    for (uint8_t type : {1, 9}) {
        for (uint8_t depth : {8, 16}) {
            for (uint8_t entry : {15, 16, 24, 32}) {
                // With 8-bit indices the pixels hold 5 to 10. With 16-bit ones they hold 300 to
                // 305, which do not fit in a byte, so a decoder that reads only the low byte
                // fails.
                cases.push_back({type, depth, entry, static_cast<uint16_t>(depth == 8 ? 5 : 300)});
            }
        }
    }
    for (uint8_t type : {2, 10}) {
        for (uint8_t depth : {15, 16, 24, 32}) cases.push_back({type, depth, 0, 0});
        cases.push_back({type, 24, 24, 0}); // a colour map the pixels do not use
    }
    cases.push_back({3, 8, 0, 0});
    cases.push_back({11, 8, 0, 0});

    for (const PictureCase& c : cases) {
        for (uint8_t descriptor : {0x00, 0x10, 0x20, 0x30}) {
            SCOPED_TRACE(name_of(c, descriptor));
            const Bytes file = picture_file(c, descriptor);
            const bool grey = c.type == 3 || c.type == 11;
            for (unsigned channels : {4u, 3u, 1u}) {
                const Bytes expected = expected_pixels(grey, channels);
                for (bool in_file : {false, true}) {
                    SCOPED_TRACE(testing::Message() << channels << " channels, file " << in_file);
                    const Decoded whole = decode_whole(file, channels, in_file);
                    ASSERT_EQ(whole.result.status, decode_ok);
                    EXPECT_EQ(whole.pixels, expected);
                    // All indices lie inside the map, even with a non-zero origin, so none may be
                    // counted as a miss.
                    EXPECT_EQ(whole.misses.count, 0u);
                    // decode_rows puts each row at the y the decoder reports, so both delivery
                    // orders must end in the same upright picture.
                    for (RowOrder order : {rows_upright, rows_stored}) {
                        const Decoded rows = decode_rows(file, channels, order, in_file);
                        ASSERT_EQ(rows.result.status, decode_ok) << int(order);
                        EXPECT_EQ(rows.pixels, expected) << int(order);
                    }
                }
            }
        }
    }
}

// A picture of `width` x `height` 24-bit pixels given as packets; pixel
// values are one byte repeated, so `expected` lists one byte a pixel.
struct PacketCase {
    const char* name;
    uint16_t width, height;
    Bytes packets;
    std::vector<uint8_t> expected; // upright, top-down file: stored order
};

// Repeats the whole list, not each value: repeat(64, {1, 1, 1, 2, 2, 2}) is 128 three-byte pixels
// that alternate between 1 and 2.
Bytes repeat(size_t count, std::initializer_list<uint8_t> values) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) out.insert(out.end(), values);
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(DecodePictures, EveryKindOfPacket) {
    // The top bit of a packet's first byte marks a run, and the low seven bits hold the count less
    // one. So 0x7F is 128 raw pixels, 0xFF a run of 128, and 0x80 | 9 a run of ten, which fills
    // two rows of four and half of the third.
    const PacketCase cases[] = {
        {"raw of one", 1, 1, {0x00, 7, 7, 7}, {7}},
        {"run of one", 1, 1, {0x80, 7, 7, 7}, {7}},
        {"raw of 128", 128, 1, concat({{0x7F}, repeat(64, {1, 1, 1, 2, 2, 2})}), {}},
        {"run of 128", 128, 1, {0xFF, 9, 9, 9}, std::vector<uint8_t>(128, 9)},
        {"run across rows",
         4,
         3,
         {0x80 | 9, 5, 5, 5, 0x01, 6, 6, 6, 8, 8, 8},
         {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 8}},
        {"raw across rows", 2, 2, {0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0x80, 4, 4, 4}, {1, 2, 3, 4}},
        {"128 across rows", 100, 2, {0xFF, 3, 3, 3, 0xC7, 4, 4, 4}, {}},
        {"data after the last pixel", 2, 1, {0x81, 6, 6, 6, 0xFF, 1, 2}, {6, 6}},
    };
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> expected = c.expected;
        // The two long cases leave `expected` empty in the table and are filled in here by name,
        // so renaming one of them means changing this test too.
        if (std::string(c.name) == "raw of 128") {
            for (int i = 0; i < 64; ++i) expected.insert(expected.end(), {1, 2});
        } else if (std::string(c.name) == "128 across rows") {
            expected.assign(128, 3);
            // resize keeps the 128 threes and adds 72 fours, matching the packet 0xC7: 0x47 is 71,
            // plus one.
            expected.resize(200, 4);
        }
        // Checks the table itself: a case whose expected list does not match its size would
        // otherwise be read out of range below.
        ASSERT_EQ(expected.size(), size_t{c.width} * c.height);
        for (uint8_t descriptor : {0x20, 0x00}) {
            KvfFixture f;
            f.header.image_type = 10;
            // The depth stays at the fixture's default, which has to be 24 because each packet
            // carries three bytes a pixel.
            f.header.width = c.width;
            f.header.height = c.height;
            f.header.image_descriptor = descriptor;
            f.pixels = c.packets;
            const Bytes file = build_kvf(f);
            Bytes want;
            for (unsigned y = 0; y < c.height; ++y) {
                // The same packets are read as a bottom-up file too, where upright row y is stored
                // row height - 1 - y. For "run across rows" the top row then becomes 5, 5, 6, 8.
                const unsigned k = descriptor == 0x20 ? y : c.height - 1 - y;
                for (unsigned x = 0; x < c.width; ++x) {
                    const uint8_t v = expected[k * c.width + x];
                    want.insert(want.end(), {v, v, v});
                }
            }
            for (bool in_file : {false, true}) {
                const Decoded whole = decode_whole(file, 3, in_file);
                ASSERT_EQ(whole.result.status, decode_ok) << descriptor << " " << in_file;
                EXPECT_EQ(whole.pixels, want) << int(descriptor) << " " << in_file;
                // For the bottom-up file, upright order asks first for the row stored last, so
                // packets that cross rows must be followed all the way through before any row can
                // be given.
                const Decoded rows = decode_rows(file, 3, rows_upright, in_file);
                ASSERT_EQ(rows.result.status, decode_ok);
                EXPECT_EQ(rows.pixels, want) << int(descriptor) << " " << in_file;
            }
        }
    }
}

TEST(DecodePictures, AlphaIsKeptDroppedOrDividedBack) {
    // Alpha counts only when the descriptor's low four bits are non-zero and the attribute is 3
    // (kept) or 4 (pre-multiplied). Dividing back is colour * 255 / alpha, rounded: 10 at alpha
    // 128 gives 20. At alpha 100, 10 gives 25.5 and so 26, and 200 gives 510, clamped to 255.
    // Alpha 0 gives all zeros instead of a division by zero.
    const struct {
        const char* name;
        uint8_t type, depth, entry_size, descriptor, alpha_attribute;
        // For the run-length types 9 and 10 this begins with the packet byte 0x80, a run of one.
        Bytes stored; // one pixel, or one index into a one-entry map at 0
        Bytes map;
        Rgba expected;
    } cases[] = {
        {"32 kept", 2, 32, 0, 0x28, 3, {30, 20, 10, 128}, {}, {10, 20, 30, 128}},
        {"32, no attribute bits", 2, 32, 0, 0x20, 3, {30, 20, 10, 128}, {}, {10, 20, 30, 255}},
        {"32, alpha attribute 2", 2, 32, 0, 0x28, 2, {30, 20, 10, 128}, {}, {10, 20, 30, 255}},
        {"32 pre-multiplied", 2, 32, 0, 0x28, 4, {30, 20, 10, 128}, {}, {20, 40, 60, 128}},
        {"pre-multiplied, clamped", 2, 32, 0, 0x28, 4, {200, 20, 10, 100}, {}, {26, 51, 255, 100}},
        {"pre-multiplied, alpha 0", 2, 32, 0, 0x28, 4, {30, 20, 10, 0}, {}, {0, 0, 0, 0}},
        {"16, bit 15 clear", 2, 16, 0, 0x21, 3, {0x1F, 0x00}, {}, {0, 0, 255, 0}},
        {"16, bit 15 set", 2, 16, 0, 0x21, 3, {0x1F, 0x80}, {}, {0, 0, 255, 255}},
        {"16 pre-multiplied, clear", 2, 16, 0, 0x21, 4, {0x1F, 0x00}, {}, {0, 0, 0, 0}},
        {"24 with alpha", 10, 24, 0, 0x28, 3, {0x80, 30, 20, 10}, {}, {10, 20, 30, 255}},
        {"map entry 32 kept", 1, 8, 32, 0x28, 3, {0}, {30, 20, 10, 64}, {10, 20, 30, 64}},
        {"map entry 32 pre-multiplied",
         9,
         8,
         32,
         0x28,
         4,
         {0x80, 0},
         {30, 20, 10, 128},
         {20, 40, 60, 128}},
        {"map entry 16", 1, 8, 16, 0x21, 3, {0}, {0x00, 0x7C}, {255, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KvfFixture f;
        f.header.image_type = c.type;
        f.header.pixel_depth = c.depth;
        f.header.width = 1;
        f.header.height = 1;
        f.header.image_descriptor = c.descriptor;
        if (!c.map.empty()) {
            f.header.color_map_type = 1;
            f.header.color_map_length = 1;
            f.header.color_map_entry_size = c.entry_size;
            f.color_map = c.map;
        }
        f.pixels = c.stored;
        const Bytes file = build_kvf(f);
        // The attribute is passed as an argument because shape_of takes it from its caller and
        // reads only header bytes from the file.
        const Decoded rgba = decode_whole(file, 4, false, c.alpha_attribute);
        ASSERT_EQ(rgba.result.status, decode_ok);
        // The extra parentheses are needed: the preprocessor would take the commas inside the
        // braces as separators between macro arguments.
        EXPECT_EQ(rgba.pixels, (Bytes{c.expected.r, c.expected.g, c.expected.b, c.expected.a}));
        // Dropped into RGB: the colours stay divided back.
        const Decoded rgb = decode_whole(file, 3, true, c.alpha_attribute);
        ASSERT_EQ(rgb.result.status, decode_ok);
        EXPECT_EQ(rgb.pixels, (Bytes{c.expected.r, c.expected.g, c.expected.b}));
    }
}

TEST(DecodePictures, IndicesOutsideTheMapAreOpaqueBlackAndCounted) {
    // Map of two entries at origin 10; pixels 9, 10, 11, 12, then a run of
    // five 200s.
    KvfFixture f;
    f.header.image_type = 9;
    f.header.pixel_depth = 8;
    f.header.width = 9;
    f.header.height = 1;
    f.header.color_map_type = 1;
    f.header.color_map_origin = 10;
    f.header.color_map_length = 2;
    f.header.color_map_entry_size = 24;
    f.color_map = Bytes{1, 2, 3, 4, 5, 6};
    // A raw packet of four, then a run of five (0x84), which together fill the nine pixels. 9 lies
    // just below the map and 12 just past its last entry, 11.
    f.pixels = Bytes{0x03, 9, 10, 11, 12, 0x84, 200};
    const Bytes file = build_kvf(f);
    for (bool in_file : {false, true}) {
        const Decoded d = decode_whole(file, 4, in_file);
        ASSERT_EQ(d.result.status, decode_ok);
        // Map entries are stored blue first, so the bytes 1, 2, 3 come out as red 3, green 2, blue
        // 1.
        Bytes want = {0, 0, 0, 255, 3, 2, 1, 255, 6, 5, 4, 255, 0, 0, 0, 255};
        for (int i = 0; i < 5; ++i) want.insert(want.end(), {0, 0, 0, 255});
        EXPECT_EQ(d.pixels, want);
        // Misses are counted by pixel, not by packet: one for 9, one for 12 and five for the run
        // of 200s. `first` holds the index value that missed, not its position.
        EXPECT_EQ(d.misses.count, 7u);
        EXPECT_EQ(d.misses.first, 9u);
    }
}

} // namespace
