// Writes the bundled sample KVF files into the folder given as the first
// argument (default: the current folder).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kvf_builder.h"

namespace {

constexpr uint16_t image_width = 128;
constexpr uint16_t image_height = 96;
constexpr uint8_t stamp_width = 64;
constexpr uint8_t stamp_height = 48;

struct Rgb {
    uint8_t red, green, blue;
};

// A picture whose orientation can be seen: a gradient (red grows to the
// right, blue to the bottom), a white diagonal cross and a yellow block in
// the top left corner.  Row 0 is the top row.
Rgb picture_at(unsigned x, unsigned y, unsigned width, unsigned height) {
    if (x < width / 4 && y < height / 4 && x > 1 && y > 1) return {255, 230, 0};
    const unsigned diagonal = x * height / width;
    if (diagonal == y || diagonal + 1 == y || height - 1 - y == diagonal ||
        height - y == diagonal) {
        return {255, 255, 255};
    }
    return {static_cast<uint8_t>(x * 255 / (width - 1)), 40,
            static_cast<uint8_t>(y * 255 / (height - 1))};
}

// Rows top first; `bytes_per_pixel` 3 (B, G, R) or 4 (B, G, R, A).
std::vector<uint8_t> picture_pixels(unsigned width, unsigned height, unsigned bytes_per_pixel) {
    std::vector<uint8_t> pixels;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const Rgb c = picture_at(x, y, width, height);
            pixels.push_back(c.blue);
            pixels.push_back(c.green);
            pixels.push_back(c.red);
            if (bytes_per_pixel == 4) pixels.push_back(255);
        }
    }
    return pixels;
}

// Pixels stored bottom row first, as the default first pixel destination
// (bottom left) wants.
std::vector<uint8_t> bottom_up(const std::vector<uint8_t>& top_down, size_t row_bytes) {
    std::vector<uint8_t> rows;
    for (size_t end = top_down.size(); end >= row_bytes; end -= row_bytes) {
        rows.insert(rows.end(), top_down.begin() + static_cast<long>(end - row_bytes),
                    top_down.begin() + static_cast<long>(end));
    }
    return rows;
}

KvfFixture truecolor_sample() {
    KvfFixture f;
    f.header.image_type = 2;
    f.header.width = image_width;
    f.header.height = image_height;
    f.header.pixel_depth = 24;
    const std::string id = "plain true-colour sample";
    f.image_id.assign(id.begin(), id.end());
    f.pixels = bottom_up(picture_pixels(image_width, image_height, 3), image_width * 3u);
    return f;
}

KvfFixture colormapped_sample() {
    KvfFixture f;
    f.header.image_type = 1;
    f.header.color_map_type = 1;
    f.header.color_map_length = 256;
    f.header.color_map_entry_size = 24;
    f.header.width = image_width;
    f.header.height = image_height;
    f.header.pixel_depth = 8;
    const std::string id = "colour-mapped sample";
    f.image_id.assign(id.begin(), id.end());
    // A grey ramp: index i is grey level i.
    std::vector<uint8_t> map;
    for (unsigned i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) map.push_back(static_cast<uint8_t>(i));
    }
    f.color_map = map;
    std::vector<uint8_t> pixels;
    for (unsigned y = 0; y < image_height; ++y) {
        for (unsigned x = 0; x < image_width; ++x) pixels.push_back(static_cast<uint8_t>(x * 2));
    }
    f.pixels = pixels;
    return f;
}

KvfFixture extended_sample() {
    KvfFixture f = extended_fixture();
    f.header.image_type = 2;
    f.header.width = image_width;
    f.header.height = image_height;
    f.header.pixel_depth = 32;
    f.header.image_descriptor = 0x28; // 8 alpha bits, first pixel top left
    const std::string id = "extended sample with postage stamp";
    f.image_id.assign(id.begin(), id.end());
    f.pixels = picture_pixels(image_width, image_height, 4);

    KvfFixtureStamp stamp;
    stamp.width = stamp_width;
    stamp.height = stamp_height;
    stamp.pixels = picture_pixels(stamp_width, stamp_height, 4);
    f.stamp = stamp;

    KvfFixtureExtension& e = *f.extension;
    e.author_name = "A. N. Example";
    e.author_comments[0] = "Gradient with a white diagonal cross.";
    e.author_comments[1] = "The yellow block marks the top left corner.";
    e.save_month = 3;
    e.save_day = 14;
    e.save_year = 1991;
    e.save_hour = 9;
    e.save_minute = 26;
    e.save_second = 53;
    e.job_name = "samples";
    e.job_minutes = 2;
    e.job_seconds = 30;
    e.software_id = "make_samples";
    e.software_version = 100;
    e.software_version_letter = 'a';
    e.key_color = 0xff000000;
    e.aspect_numerator = 1;
    e.aspect_denominator = 1;
    e.gamma_numerator = 22;
    e.gamma_denominator = 10;
    e.alpha_attribute = 3;

    // Identity colour correction: every channel maps i to i * 257.
    std::vector<uint16_t> table;
    for (unsigned i = 0; i < 256; ++i) {
        const uint16_t level = static_cast<uint16_t>(i * 257u);
        table.insert(table.end(), {level, level, level, level});
    }
    f.color_correction = table;
    f.scan_lines = std::vector<uint32_t>(); // offsets of the real rows
    f.developer_area = developer_directory(2);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    write_kvf(folder + "/truecolor.kvf", truecolor_sample());
    write_kvf(folder + "/colormapped.kvf", colormapped_sample());
    write_kvf(folder + "/extended.kvf", extended_sample());
    std::printf("samples written to %s\n", folder.c_str());
    return 0;
}
