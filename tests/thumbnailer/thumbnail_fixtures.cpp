/*
 * Builds KVF pictures in memory and pairs each with the thumbnail size and pixels it must yield.
 * The picture builders in the unnamed namespace share one drawing, four solid quarters chosen by
 * quarter_colour, and differ in how they store it: rows bottom first, run-length packets or
 * colour-map indices. Because the drawing is the same, corners() can name the expected pixels for
 * each of them from the thumbnail's size alone. thumbnail_cases() puts pictures and expectations
 * together, while sample_cases() carries expectations for files that exist already.
 */
#include "thumbnail_fixtures.h"

namespace {

// The alpha of 255 is an expectation only: the builders below store blue, green and red and drop
// it, so an opaque thumbnail is what the checks ask for.
constexpr Rgba top_left{200, 30, 30, 255};
constexpr Rgba top_right{30, 200, 30, 255};
constexpr Rgba bottom_left{30, 30, 200, 255};
constexpr Rgba bottom_right{220, 220, 220, 255};
// Differs from the four quarters, so a pixel of this colour can only have come from the stamp.
constexpr Rgba stamp_colour{120, 80, 40, 255};

// B, G, R of the quarters, rows top first.
std::vector<uint8_t> quarter_row(uint32_t y, uint32_t width, uint32_t height) {
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < width; ++x) {
        const Rgba c = quarter_colour(x, y, width, height);
        row.insert(row.end(), {c.blue, c.green, c.red});
    }
    return row;
}

// An uncompressed 24-bit picture stored bottom row first (descriptor 0).
KvfFixture true_colour(uint16_t width, uint16_t height) {
    KvfFixture f;
    f.header.width = width;
    f.header.height = height;
    std::vector<uint8_t> pixels;
    for (uint32_t k = 0; k < height; ++k) {
        // With a height of 300, k = 0 fetches row 299 and k = 299 row 0. Storing top row first
        // under descriptor 0 would swap the red and blue quarters.
        const std::vector<uint8_t> row = quarter_row(height - 1 - k, width, height);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    f.pixels = pixels;
    return f;
}

KvfFixture run_length(uint16_t width, uint16_t height) {
    KvfFixture f;
    f.header.image_type = 10;
    f.header.width = width;
    f.header.height = height;
    f.header.image_descriptor = 0x20; // top row first
    std::vector<uint8_t> packets;
    for (uint32_t y = 0; y < height; ++y) {
        // Each row is encoded by itself, so no packet runs over the end of a row. At width 300 a
        // half is 150 equal pixels, which takes a run of 128 and one of 22: four packets, 16 bytes
        // a row.
        const std::vector<uint8_t> row = run_length_row(quarter_row(y, width, height));
        packets.insert(packets.end(), row.begin(), row.end());
    }
    f.pixels = packets;
    return f;
}

// 8-bit indices into a map of the four colours, 24-bit entries, with a
// map origin of 10.
KvfFixture colour_mapped(uint16_t width, uint16_t height) {
    KvfFixture f;
    f.header.image_type = 1;
    f.header.color_map_type = 1;
    f.header.color_map_origin = 10;
    f.header.color_map_length = 4;
    f.header.color_map_entry_size = 24;
    f.header.pixel_depth = 8;
    f.header.width = width;
    f.header.height = height;
    f.header.image_descriptor = 0x20;
    std::vector<uint8_t> map;
    // The order is tied to the index formula below: right adds 1 and bottom adds 2.
    for (const Rgba& c : {top_left, top_right, bottom_left, bottom_right}) {
        map.insert(map.end(), {c.blue, c.green, c.red});
    }
    f.color_map = map;
    std::vector<uint8_t> pixels;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Indices start at the map origin, not at 0: the bottom right quarter gives 10 + 1 + 2
            // = 13, which is entry 3 of the map.
            pixels.push_back(static_cast<uint8_t>(10 + (x >= width / 2) + 2 * (y >= height / 2)));
        }
    }
    f.pixels = pixels;
    return f;
}

// A pixel near each corner, inside its quarter.
std::vector<PixelCheck> corners(uint32_t width, uint32_t height) {
    // One pixel in from each edge, far from the middle lines where scaling may blend two quarters.
    // The sizes are unsigned, so a width or height below 2 would wrap.
    return {{1, 1, top_left},
            {width - 2, 1, top_right},
            {1, height - 2, bottom_left},
            {width - 2, height - 2, bottom_right}};
}

} // namespace

Rgba quarter_colour(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    // With an odd size the middle column or row goes to the right or bottom: at width 5, x = 2 is
    // already right.
    const bool right = x >= width / 2, bottom = y >= height / 2;
    if (bottom) return right ? bottom_right : bottom_left;
    return right ? top_right : top_left;
}

KvfFixtureStamp solid_stamp(uint8_t width, uint8_t height, Rgba colour) {
    KvfFixtureStamp stamp{width, height, {}};
    for (unsigned i = 0; i < unsigned{width} * height; ++i) {
        stamp.pixels.insert(stamp.pixels.end(), {colour.blue, colour.green, colour.red});
    }
    return stamp;
}

std::vector<uint8_t> run_length_row(const std::vector<uint8_t>& bgr) {
    // Whole pixels only; one or two bytes left over at the end are ignored.
    const size_t count = bgr.size() / 3;
    const auto same = [&bgr](size_t a, size_t b) {
        return bgr[a * 3] == bgr[b * 3] && bgr[a * 3 + 1] == bgr[b * 3 + 1] &&
               bgr[a * 3 + 2] == bgr[b * 3 + 2];
    };
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < count) {
        size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) ++run;
        if (run > 1) {
            // The top bit marks a run and the low seven bits hold its length less one: 2 pixels
            // give 0x81, 128 give 0xFF. The single pixel that follows stands for them all.
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), bgr.begin() + i * 3, bgr.begin() + i * 3 + 3);
            i += run;
            continue;
        }
        // Raw: up to the next pair of equal pixels.
        size_t raw = 1;
        // Pixel i is known to differ from its successor or to be the last, so it starts the raw
        // packet. For A B C C the loop takes B, then stops at the pair: 0x01 A B, then 0x81 C. The
        // inner bound lets the row's last pixel join.
        while (i + raw < count && raw < 128 &&
               !(i + raw + 1 < count && same(i + raw, i + raw + 1))) {
            ++raw;
        }
        out.push_back(static_cast<uint8_t>(raw - 1));
        out.insert(out.end(), bgr.begin() + i * 3, bgr.begin() + (i + raw) * 3);
        i += raw;
    }
    return out;
}

std::vector<ThumbnailCase> thumbnail_cases() {
    std::vector<ThumbnailCase> cases(6);
    cases[0] = {"quarters.kvf", true_colour(600, 300), 128, 128, 64, corners(128, 64)};
    cases[5] = {"quarters-large.kvf", true_colour(600, 300), 256, 256, 128, corners(256, 128)};
    // 128 * 200 / 300 is 85.33, and the expected height drops the fraction.
    cases[1] = {"run-length.PMR", run_length(300, 200), 128, 128, 85, corners(128, 85)};
    cases[2] = {"colour-mapped.Hyq", colour_mapped(160, 120), 128, 128, 96, corners(128, 96)};

    // Pixels twice as high as wide: 100 x 60 shows as 100 x 120.
    cases[3] = {"tall-pixels.ozl", true_colour(100, 60), 128, 50, 60, corners(50, 60)};
    // A reference into the vector, good while cases keeps its length; it was given all its
    // elements at the start.
    KvfFixture& tall = cases[3].file;
    tall.extended = true;
    tall.extension = KvfFixtureExtension{};
    tall.extension->aspect_numerator = 1;
    tall.extension->aspect_denominator = 2;

    // An image whose data lies past the end of the file: its stamp.
    cases[4] = {
        "damaged.ZEB", extended_fixture(), 128, 8, 6, {{0, 0, stamp_colour}, {7, 5, stamp_colour}}};
    KvfFixture& damaged = cases[4].file;
    damaged.header.width = 4000;
    damaged.header.height = 3000;
    // 30 bytes for 4000 x 3000 pixels. The expected thumbnail is the stamp at its own 8 x 6, not
    // enlarged towards 128, and is checked at two opposite corners.
    damaged.pixels = std::vector<uint8_t>(30, 0);
    damaged.stamp = solid_stamp(8, 6, stamp_colour);
    return cases;
}

std::vector<ThumbnailCase> sample_cases() {
    // The samples are as large as the thumbnail asked for, so no scaling blurs them and even a
    // point in a gradient has an exact value.
    const Rgba yellow{255, 230, 0, 255}, gradient{128, 40, 26, 255};
    const Rgba grey_20{20, 20, 20, 255}, grey_128{128, 128, 128, 255};
    std::vector<ThumbnailCase> cases(3);
    cases[0] = {
        "truecolor.kvf", KvfFixture(), 128, 128, 96, {{10, 10, yellow}, {64, 10, gradient}}};
    cases[1] = {"extended.kvf", KvfFixture(), 128, 128, 96, {{10, 10, yellow}, {64, 10, gradient}}};
    cases[2] = {
        "colormapped.kvf", KvfFixture(), 128, 128, 96, {{10, 10, grey_20}, {64, 10, grey_128}}};
    return cases;
}
