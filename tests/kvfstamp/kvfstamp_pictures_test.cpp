// The PNGs kvfstamp writes, decoded with libpng and compared pixel by pixel:
// every depth, colour maps of each entry size, the four orientations, alpha
// kept, dropped and pre-multiplied, pHYs and gAMA, and the bundled sample.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvf_builder.h"
#include "run_program.h"
#include "stamp_png.h"
#include "stamp_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Channels in reading order. The helpers below turn a colour into the stored order, blue first, or
// into the PNG's order, red first.
struct Rgb {
    uint8_t r, g, b;
};

// The four pixels of a 2 x 2 stamp as they stand upright.
constexpr Rgb top_left{0x10, 0x20, 0x30};
// The twelve channel values of the four pixels all differ, so any swapped channel or pixel shows
// up as a wrong number.
constexpr Rgb top_right{0x40, 0x50, 0x60};
constexpr Rgb bottom_left{0x70, 0x80, 0x90};
constexpr Rgb bottom_right{0xA0, 0xB0, 0xC0};

// Stored order of the upright pixels TL, TR, BL, BR (indices 0..3) for the
// descriptor's first-pixel bits.
std::vector<int> stored_order(uint8_t descriptor) {
    // Only the two orientation bits count; the attribute bits of a descriptor such as 0x28 are
    // masked off. Each result lists, for every stored position, which upright pixel goes there.
    switch (descriptor & 0x30) {
    case 0x00: return {2, 3, 0, 1}; // bottom left: bottom row first
    case 0x10: return {3, 2, 1, 0}; // bottom right
    case 0x20: return {0, 1, 2, 3}; // top left
    default: return {1, 0, 3, 2};   // top right
    }
}

// Lays out four stored pixels (upright order) in the descriptor's order.
Bytes in_order(uint8_t descriptor, const std::vector<Bytes>& upright) {
    // Each pixel is a vector of its own, so the same code lays out pixels of one to four bytes.
    // `upright` must hold four of them, as the order refers to indices 0 to 3.
    Bytes stored;
    for (int i : stored_order(descriptor))
        stored.insert(stored.end(), upright[i].begin(), upright[i].end());
    return stored;
}

Bytes bgr(Rgb c) { return {c.b, c.g, c.r}; }
Bytes bgra(Rgb c, uint8_t a) { return {c.b, c.g, c.r, a}; }
// Low byte first: 0x7C25 is stored as 0x25, 0x7C.
Bytes word(uint16_t w) { return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)}; }
Bytes rgb(Rgb c) { return {c.r, c.g, c.b}; }
Bytes rgba(Rgb c, uint8_t a) { return {c.r, c.g, c.b, a}; }

std::vector<Bytes> four_bgr() {
    return {bgr(top_left), bgr(top_right), bgr(bottom_left), bgr(bottom_right)};
}
std::vector<Bytes> four_rgb() {
    return {rgb(top_left), rgb(top_right), rgb(bottom_left), rgb(bottom_right)};
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The length of an expected pixel also fixes the number of channels the PNG must have: 1 for grey,
// 3 for colour, 4 with alpha.
struct PictureCase {
    std::string name;
    KvfFixture fixture;
    std::vector<Bytes> expected; // TL, TR, BL, BR as the PNG holds them
    std::string err;             // what standard error says
};

// For stamps whose pixels hold the colours themselves. The pixels are given upright, so a case
// reads the same whatever its descriptor.
KvfFixture direct(uint8_t depth, uint8_t descriptor, const std::vector<Bytes>& upright,
                  uint8_t alpha_attribute = 0) {
    return stamp_fixture(depth, descriptor, 2, 2, in_order(descriptor, upright), alpha_attribute);
}

// A colour-mapped file (type 1 unless given) whose stamp pixels are the
// given indices (upright order), each `index_bytes` wide.
KvfFixture mapped(uint8_t entry_size, uint16_t origin, const std::vector<Bytes>& entries,
                  const std::vector<uint16_t>& indices, uint8_t descriptor = 0x20,
                  uint8_t alpha_attribute = 0, uint8_t depth = 8, uint8_t type = 1) {
    // At depth 8 an index takes one byte; at any other depth it is written as a 16-bit word.
    std::vector<Bytes> upright;
    for (uint16_t i : indices)
        upright.push_back(depth == 8 ? Bytes{static_cast<uint8_t>(i)} : word(i));
    KvfFixture f =
        stamp_fixture(depth, descriptor, 2, 2, in_order(descriptor, upright), alpha_attribute);
    f.header.image_type = type;
    f.header.color_map_type = 1;
    // The origin is the index of the first entry: with origin 10 and four entries, the indices 10
    // to 13 are valid. The length is taken from the entries, so the header and the map cannot
    // disagree.
    f.header.color_map_origin = origin;
    f.header.color_map_length = static_cast<uint16_t>(entries.size());
    f.header.color_map_entry_size = entry_size;
    f.color_map = concat(entries);
    return f;
}

std::vector<PictureCase> picture_cases() {
    std::vector<PictureCase> cases;
    const char* corners[] = {"bottom left", "bottom right", "top left", "top right"};
    // The counter shifted left by 4 gives 0x00, 0x10, 0x20 and 0x30, the same order as the names
    // in corners.
    for (uint8_t bits = 0; bits < 4; ++bits) {
        const uint8_t descriptor = static_cast<uint8_t>(bits << 4);
        cases.push_back({std::string("24-bit, first pixel ") + corners[bits],
                         direct(24, descriptor, four_bgr()), four_rgb(), ""});
    }
    const std::vector<Bytes> four_bgra = {bgra(top_left, 0x00), bgra(top_right, 0x40),
                                          bgra(bottom_left, 0x80), bgra(bottom_right, 0xFF)};
    // Alpha counts only if the descriptor announces attribute bits and the alpha attribute calls
    // them useful. This case lacks the first condition and the next one the second; both must give
    // three channels.
    cases.push_back({"32-bit, no attribute bits: alpha dropped", direct(32, 0x20, four_bgra, 3),
                     four_rgb(), ""});
    cases.push_back({"32-bit, alpha attribute 2: alpha dropped", direct(32, 0x28, four_bgra, 2),
                     four_rgb(), ""});
    cases.push_back({"32-bit, useful alpha kept, bottom right",
                     direct(32, 0x18, four_bgra, 3),
                     {rgba(top_left, 0x00), rgba(top_right, 0x40), rgba(bottom_left, 0x80),
                      rgba(bottom_right, 0xFF)},
                     ""});
    // Pre-multiplied: divided back, rounded; 0 where alpha is 0; clamped.
    cases.push_back(
        {"32-bit, pre-multiplied alpha",
         direct(32, 0x28,
                {{0x40, 0x20, 0x80, 0x80}, {9, 9, 9, 0}, {1, 2, 3, 255}, {200, 50, 100, 100}}, 4),
         {{255, 64, 128, 128}, {0, 0, 0, 0}, {3, 2, 1, 255}, {255, 128, 255, 100}},
         ""});
    // 5-bit values widened as (v << 3) | (v >> 2): 31 -> 255, 1 -> 8, 5 -> 41, 16 -> 132.
    const std::vector<Bytes> words = {word(0x7C25), word(0x83E0), word(0x001F), word(0xC210)};
    // The words split into five bits each of red, green and blue below the top bit. 0x7C25 is 31,
    // 1, 5 with the top bit clear; 0x83E0 is full green and 0xC210 is 16, 16, 16, both with it
    // set.
    const std::vector<Bytes> widened = {{255, 8, 41}, {0, 255, 0}, {0, 0, 255}, {132, 132, 132}};
    cases.push_back({"16-bit, attribute bit dropped", direct(16, 0x21, words, 0), widened, ""});
    cases.push_back({"15-bit, attribute bit dropped", direct(15, 0x00, words, 3), widened, ""});
    // With one attribute bit and alpha attribute 3, the top bit becomes alpha 0 or 255. The words
    // have it clear, set, clear, set.
    cases.push_back({"16-bit, attribute bit as alpha",
                     direct(16, 0x31, words, 3),
                     {{255, 8, 41, 0}, {0, 255, 0, 255}, {0, 0, 255, 0}, {132, 132, 132, 255}},
                     ""});
    const std::vector<Bytes> greys = {{0}, {0x55}, {0xAA}, {0xFF}};
    // Grey stamps are grey PNGs, attribute bits or not (a grey byte holds
    // no alpha).
    cases.push_back({"8-bit grey as grey", direct(8, 0x10, greys), greys, ""});
    cases.push_back({"8-bit grey with attribute bits: grey", direct(8, 0x28, greys, 3), greys, ""});
    // Colour maps: entry i is colour origin + i; indices in upright order.
    const std::vector<uint16_t> reversed = {13, 12, 11, 10};
    // Index 13 less the origin 10 is entry 3, the bottom right colour, so the reversed indices
    // turn the order of the colours round. Forgetting the origin would put all four indices
    // outside the map.
    cases.push_back({"colour map of 24-bit entries, origin 10",
                     mapped(24, 10, four_bgr(), reversed, 0x00),
                     {rgb(bottom_right), rgb(bottom_left), rgb(top_right), rgb(top_left)},
                     ""});
    cases.push_back(
        {"colour map of 15-bit entries", mapped(15, 10, words, {10, 11, 12, 13}), widened, ""});
    cases.push_back({"colour map of 16-bit entries with alpha",
                     mapped(16, 10, words, {10, 11, 12, 13}, 0x21, 3),
                     {{255, 8, 41, 0}, {0, 255, 0, 255}, {0, 0, 255, 0}, {132, 132, 132, 255}},
                     ""});
    // The alpha comes from the map's entries, as the pixels themselves are one-byte indices.
    cases.push_back({"colour map of 32-bit entries, alpha kept",
                     mapped(32, 10, four_bgra, {10, 11, 12, 13}, 0x38, 3),
                     {rgba(top_left, 0x00), rgba(top_right, 0x40), rgba(bottom_left, 0x80),
                      rgba(bottom_right, 0xFF)},
                     ""});
    // The first entry's alpha is 128, so blue 64 becomes 64 * 255 / 128 = 127.5, rounded to 128,
    // green 32 becomes 64 and red 128 becomes 255. With alpha 255 the second entry stays as it is.
    // The origin of 1 makes index 1 the first entry.
    cases.push_back(
        {"colour map of 32-bit entries, pre-multiplied",
         mapped(32, 1, {{0x40, 0x20, 0x80, 0x80}, {1, 2, 3, 255}}, {1, 2, 2, 1}, 0x28, 4),
         {{255, 64, 128, 128}, {3, 2, 1, 255}, {3, 2, 1, 255}, {255, 64, 128, 128}},
         ""});
    // The indices 300 to 303 do not fit in a byte, so reading only the low one would give 44 to 47
    // and miss the map.
    cases.push_back({"type 9, 16-bit indices, origin 300",
                     mapped(24, 300, four_bgr(), {300, 301, 302, 303}, 0x30, 0, 16, 9), four_rgb(),
                     ""});
    // The map covers 10 to 12, so 13 lies above it and 9 below. Subtracting the origin from 9 must
    // not end in a valid entry. Index 12 is the last valid one, and the warning names 13, which
    // comes first.
    cases.push_back(
        {"indices outside the map: opaque black and one warning",
         mapped(24, 10, {bgr(top_left), bgr(top_right), bgr(bottom_left)}, {10, 13, 9, 12}),
         {rgb(top_left), {0, 0, 0}, {0, 0, 0}, rgb(bottom_left)},
         "kvfstamp: case.kvf: warning: 2 pixels with a colour index outside the colour map "
         "(the first: 13) drawn opaque black\n"});
    // Where alpha is kept, the black needs alpha 255 to be opaque. The warning also has to use the
    // singular for one pixel.
    cases.push_back(
        {"indices outside the map with alpha: opaque black",
         mapped(32, 0, {bgra(top_left, 7)}, {0, 1, 0, 0}, 0x28, 3),
         {rgba(top_left, 7), {0, 0, 0, 255}, rgba(top_left, 7), rgba(top_left, 7)},
         "kvfstamp: case.kvf: warning: 1 pixel with a colour index outside the colour map "
         "(the first: 1) drawn opaque black\n"});
    return cases;
}

class KvfstampPictures : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_dir(); }
    void TearDown() override { remove_tree(folder); }
    std::string folder;
};

TEST_F(KvfstampPictures, EachFormatGivesTheUprightStampInTheFilesOwnColours) {
    for (const PictureCase& c : picture_cases()) {
        SCOPED_TRACE(c.name);
        write_kvf(folder + "/case.kvf", c.fixture);
        RunOptions options;
        options.working_directory = folder;
        const RunResult run = run_program(KVFSTAMP_PATH, {"case.kvf"}, options);
        EXPECT_EQ(run.status, 0);
        // Most cases expect an empty string here, so an unexpected warning fails the test even
        // when the picture is right.
        EXPECT_EQ(run.err, c.err);
        const DecodedPng png = decode_png_file(folder + "/case-stamp.png");
        ASSERT_TRUE(png.ok);
        ASSERT_EQ(png.width, 2u);
        ASSERT_EQ(png.height, 2u);
        // Stops before the pixels are compared if grey, colour or alpha was chosen wrongly.
        ASSERT_EQ(png.channels, c.expected[0].size());
        EXPECT_EQ(png_pixel(png, 0, 0), c.expected[0]);
        EXPECT_EQ(png_pixel(png, 1, 0), c.expected[1]);
        EXPECT_EQ(png_pixel(png, 0, 1), c.expected[2]);
        EXPECT_EQ(png_pixel(png, 1, 1), c.expected[3]);
        // These fixtures set no aspect ratio or gamma, so the PNG must not claim any.
        EXPECT_FALSE(png.has_phys);
        EXPECT_FALSE(png.has_gamma);
    }
}

TEST_F(KvfstampPictures, AspectAndGammaBecomePhysAndGamaWhenBothFieldsAreSet) {
    // A zero in either half of a ratio means that it is not given, and nothing is written for it.
    // Aspect and gamma are judged separately, as the last row shows.
    struct Case {
        uint16_t aspect_n, aspect_d, gamma_n, gamma_d;
        bool phys;
        bool gamma;
        uint32_t gamma_value;
    };
    const Case cases[] = {
        {4, 3, 22, 10, true, true, 45455}, // pixel 4 wide to 3 high; gamma 2.2
        {0, 3, 0, 10, false, false, 0},
        {4, 0, 22, 0, false, false, 0},
        {1, 1, 1, 1, true, true, 100000},
        {2, 1, 65535, 1, true, false, 0}, // 100000 / 65535 rounds to 2: refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.aspect_n << "/" << c.aspect_d << " " << c.gamma_n << "/" << c.gamma_d);
        KvfFixture f = direct(24, 0x20, four_bgr());
        f.extension->aspect_numerator = c.aspect_n;
        f.extension->aspect_denominator = c.aspect_d;
        f.extension->gamma_numerator = c.gamma_n;
        f.extension->gamma_denominator = c.gamma_d;
        write_kvf(folder + "/case.kvf", f);
        // The program gets a full path and no working directory, so this also relies on the PNG
        // being written beside its input.
        const RunResult run = run_program(KVFSTAMP_PATH, {folder + "/case.kvf"});
        ASSERT_EQ(run.status, 0) << run.err;
        const DecodedPng png = decode_png_file(folder + "/case-stamp.png");
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.has_phys, c.phys);
        if (c.phys) {
            // The two numbers change places: the file gives a pixel's width to its height, while
            // pHYs counts pixels per unit of length. Pixels 4 wide and 3 high fit 3 across where 4
            // fit down.
            EXPECT_EQ(png.phys_x, c.aspect_d);
            EXPECT_EQ(png.phys_y, c.aspect_n);
            EXPECT_EQ(png.phys_unit, 0); // unit unspecified
        }
        EXPECT_EQ(png.has_gamma, c.gamma);
        if (c.gamma) {
            // gAMA holds the reciprocal of the file's gamma times 100000: for 22 / 10 that is
            // 45454.5, rounded to 45455.
            EXPECT_EQ(png.gamma, c.gamma_value);
        }
    }
}

TEST(PngGammaValue, RoundsAndRefusesWhatLibpngRefuses) {
    struct Case {
        uint16_t numerator, denominator;
        bool ok;
        uint32_t value;
    };
    // The rows test both ends of the accepted range, 16 to 625000000, after rounding. 6451 / 1
    // gives 15.501, which rounds up to 16 and is accepted; 1 / 6251 gives 625100000, just too
    // large. A zero in either half is refused.
    const Case cases[] = {
        {22, 10, true, 45455},      {10, 22, true, 220000}, {3, 1, true, 33333},
        {2, 3, true, 150000},       {6250, 1, true, 16},    {6451, 1, true, 16},
        {6452, 1, false, 0}, // 15.4998 rounds to 15
        {1, 6250, true, 625000000}, {1, 6251, false, 0},    {0, 5, false, 0},
        {5, 0, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(png_gamma_value(c.numerator, c.denominator, value), c.ok)
            << c.numerator << "/" << c.denominator;
        // The value is compared only on success; what a refusal leaves in it is not part of the
        // test.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.numerator << "/" << c.denominator;
        }
    }
}

uint32_t little_long(const Bytes& bytes, size_t at) {
    // Only the top byte is widened first: shifted by 24 as an int, a byte of 0x80 or more would
    // reach the sign bit. The caller must make sure that four bytes are there from `at`.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (uint32_t{bytes[at + 3]} << 24);
}

TEST_F(KvfstampPictures, TheBundledSampleGivesItsStampUprightWithTheYellowBlockTopLeft) {
    const std::string sample = std::string(SAMPLES_DIR) + "/extended.kvf";
    const RunResult run = run_program(KVFSTAMP_PATH, {"-d", folder, sample});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const DecodedPng png = decode_png_file(folder + "/extended-stamp.png");
    ASSERT_TRUE(png.ok);

    // The stamp's bytes, found through the footer and the extension area:
    // 32-bit B, G, R, A, first pixel top left, useful alpha.
    const Bytes file = read_bytes(sample);
    // The footer's 26 bytes end the file and begin with the offset of the extension area. The
    // stamp's own offset stands 486 bytes into that area.
    const uint32_t extension = little_long(file, file.size() - 26);
    const uint32_t stamp = little_long(file, extension + 486);
    // The stamp begins with one byte for its width and one for its height; the pixels follow at
    // once, hence the + 2 below.
    const uint32_t width = file[stamp];
    const uint32_t height = file[stamp + 1];
    ASSERT_EQ(png.width, width);
    ASSERT_EQ(png.height, height);
    ASSERT_EQ(png.channels, 4u);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are taken in stored order without turning, which is right only because this
            // stamp's first pixel is the top left one.
            const uint8_t* p = &file[stamp + 2 + (y * width + x) * 4];
            ASSERT_EQ(png_pixel(png, x, y), (Bytes{p[2], p[1], p[0], p[3]})) << x << "," << y;
        }
    }
    EXPECT_EQ(png_pixel(png, 4, 4), (Bytes{255, 230, 0, 255}));
    // The pixel that mirrors (4, 4) from the bottom edge. In a picture turned upside down the
    // yellow would be found here, so the two checks together fix which way is up.
    EXPECT_NE(png_pixel(png, 4, height - 5), (Bytes{255, 230, 0, 255}));
}

} // namespace
