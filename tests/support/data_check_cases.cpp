/*
 * Builds two tables of file images in memory: damaged files with the findings expected of them,
 * and sound files that should give none. Small helpers set header fields and pixel bytes on a
 * fixture, build_kvf turns it into bytes, and one() joins those bytes to the expected codes,
 * verdict and offset. Offsets count from the start of the file, with 18 bytes of header first, so
 * a change to a fixture's map, packets or size can also call for a new offset.
 */
#include "data_check_cases.h"

#include "kvf_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Codes = std::vector<std::string>;

constexpr KvfVerdict valid = KVF_VERDICT_VALID;
constexpr KvfVerdict damaged = KVF_VERDICT_DAMAGED;
constexpr KvfVerdict not_kvf = KVF_VERDICT_NOT_KVF;

// `count` stored pixels of `bytes` bytes: pairs of equal pixels and single
// ones, so that packets of both kinds come out.
Bytes stored_pixels(size_t count, size_t bytes, uint32_t first, uint32_t modulus) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) {
        // With modulus 7 the amounts added to first run 0, 0, 2, 1, 2, 5, 3, 3, 1: every third
        // pixel takes i itself and the others i / 2, and the remainder keeps values within first
        // to first + modulus - 1. The map indices in sound_cases() rely on that bound.
        const uint32_t value = first + static_cast<uint32_t>((i % 3 == 2 ? i : i / 2) % modulus);
        // Low byte first, so 0x102030 in three bytes becomes 0x30, 0x20, 0x10.
        for (size_t b = 0; b < bytes; ++b) out.push_back(static_cast<uint8_t>(value >> (8 * b)));
    }
    return out;
}

// The defaults for the quick scan, no codes and a valid verdict, suit damage that shows only when
// the image data is checked; cases that the plain scan also reports pass both.
DataCheckCase one(const std::string& name, const Bytes& bytes, Codes codes, KvfVerdict verdict,
                  uint64_t offset, Codes quick_codes = {}, KvfVerdict quick_verdict = valid) {
    return DataCheckCase{
        name, bytes, std::move(codes), verdict, offset, std::move(quick_codes), quick_verdict};
}

KvfFixture run_length(uint8_t type, uint16_t width, uint16_t height, const Bytes& packets) {
    KvfFixture f;
    f.header.image_type = type;
    f.header.width = width;
    f.header.height = height;
    f.pixels = packets;
    return f;
}

// Type 1 or 9 with a map of four 24-bit entries.
KvfFixture mapped(uint8_t type, const Bytes& data) {
    KvfFixture f;
    f.header.image_type = type;
    f.header.color_map_type = 1;
    f.header.color_map_length = 4;
    f.header.color_map_entry_size = 24;
    f.header.pixel_depth = 8;
    f.header.width = 2;
    f.header.height = 2;
    f.pixels = data;
    return f;
}

} // namespace

Bytes small_run_length_file() {
    KvfFixture f = run_length(10, 6, 5, run_length_packets(stored_pixels(30, 3, 0x102030, 7), 3));
    f.header.image_descriptor = 0x20;
    return build_kvf(f);
}

std::vector<DataCheckCase> data_check_cases() {
    std::vector<DataCheckCase> cases;
    const Bytes whole = small_run_length_file();
    // Cuts start at 18 so that the whole header is left, and stop one byte before the full length.
    // The data breaks off where the file ends, so the expected offset is the cut length itself.
    for (size_t length = 18; length < whole.size(); ++length) {
        cases.push_back(one("run-length-cut-" + std::to_string(length),
                            Bytes(whole.begin(), whole.begin() + static_cast<long>(length)),
                            {"image-data-past-end"}, damaged, length));
    }
    cases.push_back(one("run-length-whole", whole, {}, valid, 0));

    // The header's 65535 x 65535 grey pixels and one packet of 128.
    {
        // 0xFF has the run bit set and a count of 127 + 1 = 128 pixels, so 18 + 2 = 20 is the end
        // of both the packet and the file, with 4,294,836,225 pixels asked for.
        KvfFixture f = run_length(11, 65535, 65535, Bytes{0xFF, 7});
        f.header.pixel_depth = 8;
        cases.push_back(
            one("run-length-one-packet", build_kvf(f), {"image-data-past-end"}, damaged, 20));
    }
    // Three raw pixels, then a run of four where one pixel is left.
    {
        // The raw packet takes 1 + 9 bytes from 18, so the run's head byte is at 28. All four
        // pixels are present, and the verdict stays valid.
        Bytes packets{0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x83, 1, 1, 1};
        cases.push_back(one("packet-past-last-pixel", build_kvf(run_length(10, 2, 2, packets)),
                            {"packet-past-image-end"}, valid, 28));
    }
    // Index 7 in a map of four (its data at 18 + 12).
    cases.push_back(one("index-outside-map", build_kvf(mapped(1, Bytes{0, 1, 7, 2})),
                        {"index-outside-map"}, valid, 32));
    // 0x82 is a run of three whose one index byte, 9, sits at 30 + 1 = 31; the raw packet after it
    // supplies the fourth pixel.
    cases.push_back(one("index-outside-map-run-length",
                        build_kvf(mapped(9, Bytes{0x82, 9, 0x00, 1})), {"index-outside-map"}, valid,
                        31));
    // A map of 200 entries in a file of 100 bytes: the data is not walked.
    {
        KvfFixture f = mapped(9, Bytes{0x83, 0});
        f.header.color_map_length = 200;
        f.file_size = 100;
        cases.push_back(
            one("color-map-past-end", build_kvf(f), {"color-map-past-end"}, damaged, 18));
    }
    // 12 bytes of 100 x 100 pixels: the data runs through the extension
    // area and the footer, past the end.
    {
        KvfFixture f = extended_fixture();
        f.header.width = 100;
        f.header.height = 100;
        f.pixels = Bytes(12, 0x55);
        const Bytes bytes = build_kvf(f);
        cases.push_back(one("extended-data-past-end", bytes,
                            {"image-data-past-end", "overlapping-areas", "overlapping-areas"},
                            damaged, bytes.size()));
    }
    // 30 of the 36 bytes of the data before the extension area.
    {
        KvfFixture f = extended_fixture();
        f.pixels = Bytes(30, 0x55);
        cases.push_back(one("data-into-extension", build_kvf(f), {"overlapping-areas"}, valid, 48));
    }
    // The stamp placed inside a raw packet, whose bytes give it 1 x 1 pixels.
    {
        KvfFixture f = extended_fixture();
        f.header.image_type = 10;
        f.header.width = 4;
        f.header.height = 1;
        // The raw packet fills bytes 18 to 30. Offset 20 falls on its third and fourth bytes, 1
        // and 1, which serve as the stamp's width and height.
        f.pixels = Bytes{0x03, 9, 1, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        f.postage_stamp_offset = 20;
        cases.push_back(one("data-into-stamp", build_kvf(f), {"overlapping-areas"}, valid, 20));
    }
    // Types the data check leaves alone keep their own findings.
    {
        KvfFixture f = extended_fixture();
        f.header.image_type = 5;
        f.pixels = Bytes(3, 0);
        cases.push_back(one("undefined-type", build_kvf(f), {"undefined-image-type"}, valid, 0,
                            {"undefined-image-type"}, valid));
    }
    {
        KvfFixture f;
        // 32768 x 32768 x 4 bytes: 0 in 32 bits.
        f.header.width = 32768;
        f.header.height = 32768;
        f.header.pixel_depth = 32;
        f.pixels = Bytes();
        // At 18 bytes the file is just as long as a size wrapped to 0 would call for, so
        // arithmetic in 32 bits would see no mismatch.
        f.file_size = 18;
        cases.push_back(one("size-rule-in-64-bits", build_kvf(f), {"size-mismatch"}, damaged, 0,
                            {"size-mismatch"}, damaged));
    }
    // Not KVF: its colour map is not looked for.
    {
        KvfFixture f = mapped(9, Bytes{0x83, 0});
        f.header.color_map_type = 2;
        // 500 entries of 3 bytes would run far past the 40 bytes, so a scan that looked for the
        // map would have a second problem to report.
        f.header.color_map_length = 500;
        f.file_size = 40;
        cases.push_back(one("not-kvf", build_kvf(f), {"implausible-header"}, not_kvf, 0,
                            {"implausible-header"}, not_kvf));
    }
    {
        Bytes cut = whole;
        cut.resize(10);
        cases.push_back(one("short", cut, {"short-file"}, not_kvf, 0, {"short-file"}, not_kvf));
    }
    return cases;
}

std::vector<SoundCase> sound_cases() {
    std::vector<SoundCase> cases;
    // A map_length of 0 marks a kind without a colour map; its entry_size then only goes into the
    // name. Names leave out origin and length, so two rows that differ only in those would clash.
    struct Kind {
        uint8_t type, depth, entry_size;
        uint16_t map_origin, map_length;
    };
    const Kind kinds[] = {
        {1, 8, 24, 5, 16},   {1, 8, 15, 0, 3},  {1, 16, 32, 0, 300}, {9, 8, 16, 5, 16},
        {9, 16, 24, 2, 300}, {2, 15, 0, 0, 0},  {2, 16, 0, 0, 0},    {2, 24, 0, 0, 0},
        {2, 32, 0, 0, 0},    {10, 15, 0, 0, 0}, {10, 16, 0, 0, 0},   {10, 24, 0, 0, 0},
        {10, 32, 0, 0, 0},   {3, 8, 0, 0, 0},   {11, 8, 0, 0, 0},
    };
    for (const Kind& k : kinds) {
        for (const bool extended : {false, true}) {
            for (const uint8_t descriptor : {uint8_t{0x00}, uint8_t{0x20}}) {
                KvfFixture f = extended ? extended_fixture() : KvfFixture();
                f.header.image_type = k.type;
                f.header.pixel_depth = k.depth;
                f.header.width = 7;
                f.header.height = 5;
                f.header.image_descriptor = descriptor;
                if (k.map_length != 0) {
                    f.header.color_map_type = 1;
                    f.header.color_map_entry_size = k.entry_size;
                    f.header.color_map_origin = k.map_origin;
                    f.header.color_map_length = k.map_length;
                }
                // Adding 1 takes 15 bits up to 2 bytes (16 / 8) and leaves the other depths as
                // they are: 17 / 8 = 2, 25 / 8 = 3, 33 / 8 = 4.
                const size_t bytes = (k.depth + 1u) / 8u;
                // Mapped pixels are indices from the map's origin up to origin + length - 1, such
                // as 5 to 20 for the first kind. The other modulus is far above the 35 pixels, so
                // there it never wraps.
                const Bytes pixels = k.map_length != 0
                                         ? stored_pixels(35, bytes, k.map_origin, k.map_length)
                                         : stored_pixels(35, bytes, 0x203040, 0xFFFFFF);
                f.pixels = k.type >= 9 ? run_length_packets(pixels, bytes) : pixels;
                // The stamp's two pixels have the image's own pixel size, so a 16-bit image gets 4
                // stamp bytes.
                if (extended) f.stamp = KvfFixtureStamp{2, 1, Bytes(2 * bytes, 1)};
                cases.push_back(SoundCase{"type-" + std::to_string(k.type) + "-depth-" +
                                              std::to_string(k.depth) + "-map-" +
                                              std::to_string(k.entry_size) +
                                              (extended ? "-extended" : "-plain") +
                                              (descriptor != 0 ? "-top-down" : "-bottom-up"),
                                          build_kvf(f)});
            }
        }
    }
    // No data, and data the decoder does not know: nothing to check.
    for (const uint8_t type : {uint8_t{0}, uint8_t{32}, uint8_t{35}, uint8_t{130}}) {
        KvfFixture f = extended_fixture();
        f.header.image_type = type;
        f.pixels = type == 0 ? Bytes() : Bytes{0xFF, 1, 2, 3};
        cases.push_back(SoundCase{"type-" + std::to_string(type), build_kvf(f)});
    }
    KvfFixture interleaved;
    interleaved.header.image_descriptor = 0x40;
    cases.push_back(SoundCase{"interleaved", build_kvf(interleaved)});
    return cases;
}
