/*
 * Makes named files in memory, one set meant to be readable and one damaged. A fixture starts from
 * picture() or mapped(), may get texts, an image ID and a stamp from with_texts(), and is turned
 * into bytes by file(). Where pixels are set, their count has to match the width, height and depth
 * given to picture(), except in damaged files that leave data out on purpose.
 */
#include "desktop_fixtures.h"

#include <cstdint>

#include "full_extended_fixture.h"

namespace {

// Stored pixels of `count` x `bytes_each` bytes that vary from pixel to
// pixel (every channel, alpha included).
std::vector<uint8_t> varied(size_t count, size_t bytes_each, uint8_t seed) {
    std::vector<uint8_t> out(count * bytes_each);
    // Bytes step by 37 and wrap at 256, and the i / 7 term shifts the pattern: with seed 1, bytes
    // 6 and 7 are 223 and 5.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(seed + i * 37 + i / 7);
    return out;
}

KvfFixture picture(uint8_t type, uint8_t depth, uint16_t width, uint16_t height,
                   uint8_t descriptor) {
    KvfFixture f;
    f.header.image_type = type;
    f.header.pixel_depth = depth;
    f.header.width = width;
    f.header.height = height;
    f.header.image_descriptor = descriptor;
    return f;
}

// A colour map of `length` 24-bit entries from `origin`, and indices that
// cover it (and, with `miss`, one index past it).
KvfFixture mapped(uint8_t type, uint8_t depth, uint16_t origin, uint16_t length, bool miss) {
    KvfFixture f = picture(type, depth, 5, 4, 0x20);
    f.header.color_map_type = 1;
    f.header.color_map_origin = origin;
    f.header.color_map_length = length;
    f.header.color_map_entry_size = 24;
    f.color_map = varied(length, 3, 5);
    const size_t index_bytes = depth / 8;
    std::vector<uint8_t> indices;
    for (size_t i = 0; i < 20; ++i) {
        // Steps of 7 reach all entries of a 16-entry map within the 20 pixels; in a map of 300
        // they go from origin to origin + 133.
        uint32_t index = origin + static_cast<uint32_t>(i * 7 % length);
        // origin + length is the first index past the map: 16 for a map of 16 from 0.
        if (miss && i == 13) index = origin + length;
        indices.push_back(static_cast<uint8_t>(index));
        if (index_bytes == 2) indices.push_back(static_cast<uint8_t>(index >> 8));
    }
    f.pixels = type == 9 ? run_length_packets(indices, index_bytes) : indices;
    return f;
}

// The extension area of full_extended() with an author in UTF-8 and a job
// name in Latin-1, an image ID and a stamp.
KvfFixture with_texts(KvfFixture f) {
    f.extended = true;
    // The whole extension is copied first; doing this later would overwrite the texts and the
    // alpha attribute set below.
    f.extension = full_extended().extension;
    f.extension->author_name = "Ada L\xc3\xb3pez";
    f.extension->job_name = "caf\xe9"; // Latin-1
    // The low four bits of the descriptor decide: 0x08 and 0x01 give 3, 0x20 gives 0.
    f.extension->alpha_attribute = (f.header.image_descriptor & 0x0f) != 0 ? 3 : 0;
    f.image_id = {'p', 'i', 'c'};
    f.stamp = KvfFixtureStamp{2, 1, {}};
    return f;
}

DesktopFixture file(const std::string& name, const KvfFixture& f) {
    return DesktopFixture{name, build_kvf(f)};
}

} // namespace

std::vector<DesktopFixture> readable_fixtures() {
    std::vector<DesktopFixture> out;
    KvfFixture grey = picture(3, 8, 7, 5, 0x00);
    out.push_back(file("grey.kvf", grey));
    KvfFixture rgb = picture(2, 24, 6, 4, 0x20);
    rgb.pixels = varied(24, 3, 1);
    out.push_back(file("rgb-top-down.OZL", rgb));
    KvfFixture rgba = picture(2, 32, 5, 3, 0x08);
    rgba.pixels = varied(15, 4, 2);
    out.push_back(file("alpha-texts.pmr", with_texts(rgba)));
    KvfFixture rgb15 = picture(2, 15, 4, 4, 0x30);
    out.push_back(file("rgb15-right-top.hyq", rgb15));
    KvfFixture rgb16 = picture(2, 16, 4, 3, 0x01);
    rgb16.pixels = varied(12, 2, 3);
    out.push_back(file("alpha-bit.zeb", with_texts(rgb16)));
    KvfFixture runs = picture(10, 24, 9, 3, 0x10);
    std::vector<uint8_t> bgr = varied(27, 3, 4);
    // Pixels 1 to 7 copy the three bytes of pixel 0; pixel 8 keeps its own and ends the run within
    // the first row.
    for (size_t i = 3; i < 24; ++i) bgr[i] = bgr[i % 3]; // a run of 8 pixels
    runs.pixels = run_length_packets(bgr, 3);
    out.push_back(file("run-length-bottom-right.kvf", runs));
    KvfFixture grey_runs = picture(11, 8, 8, 2, 0x20);
    grey_runs.pixels =
        run_length_packets(std::vector<uint8_t>{1, 1, 1, 1, 9, 8, 7, 6, 5, 5, 5, 5, 5, 5, 2, 3}, 1);
    out.push_back(file("grey-run-length.kvf", grey_runs));
    out.push_back(file("mapped.kvf", with_texts(mapped(1, 8, 0, 16, false))));
    out.push_back(file("mapped-origin-runs.kvf", mapped(9, 8, 2, 30, false)));
    out.push_back(file("mapped-16-bit-indices.kvf", mapped(1, 16, 100, 120, false)));
    // At i = 8 the index is 200 + 56 = 256, which needs its high byte: it is stored as 0, 1.
    out.push_back(file("mapped-origin-200.kvf", mapped(1, 16, 200, 100, false)));
    out.push_back(file("mapped-300-entries.kvf", mapped(1, 16, 0, 300, false)));
    out.push_back(file("mapped-miss.kvf", mapped(1, 8, 0, 16, true)));
    KvfFixture mapped_alpha = mapped(1, 8, 0, 16, false);
    // Entry size and map bytes have to change together: 16 entries of 4 bytes replace the 3-byte
    // ones that mapped() made.
    mapped_alpha.header.color_map_entry_size = 32;
    mapped_alpha.header.image_descriptor = 0x28;
    mapped_alpha.color_map = varied(16, 4, 9);
    out.push_back(file("mapped-alpha.kvf", with_texts(mapped_alpha)));
    return out;
}

std::vector<DesktopFixture> damaged_fixtures() {
    std::vector<DesktopFixture> out;
    KvfFixture cut = picture(2, 24, 6, 4, 0x20);
    // This comes to 80 bytes: 62 of the 72 data bytes remain, which is three rows of 18 and 8
    // bytes of the last.
    cut.file_size = 18 + 6 * 4 * 3 - 10;
    out.push_back(file("cut.kvf", cut));
    KvfFixture cut_runs = picture(10, 24, 9, 3, 0x20);
    cut_runs.pixels = run_length_packets(varied(27, 3, 4), 3);
    // Only 20 bytes of packets stay, where the 27 pixels, none equal to its neighbour, need more
    // than 81.
    cut_runs.file_size = 18 + 20;
    out.push_back(file("cut-run-length.kvf", cut_runs));
    // 65535 x 65535 pixels: past the default limit of 1 Gi pixels; the
    // pixels themselves are left out.
    KvfFixture huge = picture(2, 32, 65535, 65535, 0x28);
    huge.pixels = std::vector<uint8_t>(64, 7);
    out.push_back(file("over-limit.kvf", huge));
    KvfFixture stamp_only = picture(0, 0, 0, 0, 0);
    stamp_only.pixels = std::vector<uint8_t>{};
    stamp_only.extended = true;
    stamp_only.extension = KvfFixtureExtension{};
    stamp_only.stamp = KvfFixtureStamp{2, 2, {}};
    stamp_only.header.pixel_depth = 24;
    out.push_back(file("stamp-only.kvf", stamp_only));
    out.push_back(DesktopFixture{"not-kvf.kvf", std::vector<uint8_t>(40, 0xff)});
    return out;
}
