// Every kind of picture the decoder reads, written and read back: stored
// pixels and decoded colours identical, every record identical, the scan's
// verdict valid with no problem.
#include <gtest/gtest.h>

#include <kvf/kvf.h>

#include <cstring>
#include <random>
#include <string>

#include "writer_support.h"

namespace {

// Writes generated pictures and records through the writer, reads them back and compares what
// comes out with what went in. The test builds a list of Kinds and calls round_trip for each one
// with each first pixel, each Extras value and two sizes. round_trip makes its pixels with
// stored_rows, its records partly with some_extension, and checks the header, image, map, records
// and offsets. Kinds without indices go round again from decoded colours. One random generator is
// shared by all the calls, so the data of each depends on the calls before it.
struct Kind {
    uint32_t type;
    uint32_t depth;
    uint32_t entry_size; // colour-mapped types
};

// Decides both flags and records in round_trip: plain_file asks for a plain file and skips the
// extension, correction and developer records, and extended_with_stamp only adds a stamp to
// extended_file.
enum Extras { plain_file, extended_file, extended_with_stamp };

const char* extras_name(Extras e) {
    return e == plain_file ? "plain" : e == extended_file ? "extended" : "stamp";
}

// Rows of stored pixels: a run of the whole row, no run at all, runs of
// exactly 128 then 1, short runs of 2 and 3, and noise.
// Colour-mapped (`indices` not 0): indices from `first_index` on.
Bytes stored_rows(uint32_t width, uint32_t height, unsigned bytes, uint32_t indices,
                  uint32_t first_index, std::mt19937& random) {
    // An index is stored low byte first and falls in `first_index` to `first_index + indices - 1`;
    // with no map each byte is random.
    auto pixel = [&](uint8_t* out) {
        if (indices != 0) {
            const uint32_t index = first_index + random() % indices;
            out[0] = static_cast<uint8_t>(index);
            if (bytes == 2) out[1] = static_cast<uint8_t>(index >> 8);
        } else {
            for (unsigned k = 0; k < bytes; ++k) out[k] = static_cast<uint8_t>(random());
        }
    };
    Bytes rows(size_t{width} * height * bytes);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = rows.data() + size_t{y} * width * bytes;
        uint8_t value[4];
        pixel(value);
        uint8_t other[4];
        // Draws until the two pixels differ, since the patterns below need two values. With a
        // single index that could never happen, so the loop then stops at once.
        do pixel(other);
        while (indices == 1 ? false : std::memcmp(value, other, bytes) == 0);
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = row + size_t{x} * bytes;
            // The patterns repeat every five rows: a picture of 10 rows has each twice, one of 3
            // rows only the first three.
            switch (y % 5) {
            case 0: std::memcpy(p, value, bytes); break;
            case 1:
                pixel(p);
                // Never equal to the pixel before it.
                if (x > 0 && std::memcmp(p, p - bytes, bytes) == 0) {
                    // The pixel equals its left neighbour here. `value` and `other` differ, so
                    // whichever one it does not match breaks the run.
                    std::memcpy(p, std::memcmp(p, value, bytes) == 0 ? other : value, bytes);
                }
                break;
            case 2: std::memcpy(p, x < 128 ? value : other, bytes); break;
            case 3: std::memcpy(p, (x / 2 + x / 5) % 2 == 0 ? value : other, bytes); break;
            // Unlike the second pattern, equal neighbours may turn up here by chance.
            default: pixel(p); break;
            }
        }
    }
    return rows;
}

KvfExtensionArea some_extension(uint32_t alpha_attribute) {
    KvfExtensionArea e{};
    std::strcpy(e.author_name, "A. Writer with a name of forty bytes ...");
    std::strcpy(e.author_comments[0], "first line");
    std::strcpy(e.author_comments[3], "last line");
    e.save_month = 12;
    e.save_day = 21;
    e.save_year = 2026;
    e.save_hour = 13;
    e.save_minute = 5;
    e.save_second = 59;
    std::strcpy(e.job_name, "round trip");
    e.job_hours = 1;
    e.job_minutes = 2;
    e.job_seconds = 3;
    std::strcpy(e.software_id, "kvf tests");
    e.software_version = 210;
    e.software_version_letter = 'b';
    e.key_color = 0x11223344;
    e.aspect_numerator = 4;
    e.aspect_denominator = 3;
    e.gamma_numerator = 22;
    e.gamma_denominator = 10;
    e.alpha_attribute = static_cast<uint8_t>(alpha_attribute);
    return e;
}

// Texts are compared up to their zero, so bytes after it do not count.
void expect_same_extension(const KvfExtensionArea& a, const KvfExtensionArea& b) {
    EXPECT_STREQ(a.author_name, b.author_name);
    for (int i = 0; i < KVF_COMMENT_LINES; ++i) {
        EXPECT_STREQ(a.author_comments[i], b.author_comments[i]);
    }
    // Compares month, day, year, hour, minute and second at once, which relies on these six
    // uint16_t fields lying next to each other in the struct.
    EXPECT_EQ(std::memcmp(&a.save_month, &b.save_month, 6 * sizeof(uint16_t)), 0);
    EXPECT_STREQ(a.job_name, b.job_name);
    EXPECT_EQ(a.job_hours, b.job_hours);
    EXPECT_EQ(a.job_seconds, b.job_seconds);
    EXPECT_STREQ(a.software_id, b.software_id);
    EXPECT_EQ(a.software_version, b.software_version);
    EXPECT_EQ(a.software_version_letter, b.software_version_letter);
    EXPECT_EQ(a.key_color, b.key_color);
    EXPECT_EQ(a.aspect_numerator, b.aspect_numerator);
    EXPECT_EQ(a.aspect_denominator, b.aspect_denominator);
    EXPECT_EQ(a.gamma_numerator, b.gamma_numerator);
    EXPECT_EQ(a.gamma_denominator, b.gamma_denominator);
    EXPECT_EQ(a.alpha_attribute, b.alpha_attribute);
}

// Types 1, 2 and 3 store raw rows; 9, 10 and 11 are the same three kinds with run-length packets.
bool colour_mapped(uint32_t type) { return type == 1 || type == 9; }
bool grey(uint32_t type) { return type == 3 || type == 11; }

// The format a decoded picture of this kind is written back from.
KvfPixelFormat decoded_format(const Kind& kind) {
    // Grey goes back as grey because the writer refuses colours for a grey image. Colour-mapped
    // kinds return from round_trip before they need this.
    return grey(kind.type) ? KVF_PIXELS_GREY : KVF_PIXELS_RGBA;
}

// A failed ASSERT leaves only this function, so the caller goes on to the next combination; that
// is also why it returns void.
void round_trip(const Kind& kind, uint32_t first_pixel, Extras extras, uint32_t width,
                uint32_t height, std::mt19937& random) {
    // Rounds up to whole bytes, so a 15-bit pixel takes 2.
    const unsigned bytes = (kind.depth + 7) / 8;
    KvfWriteImage image;
    kvf_write_image_init(&image);
    image.width = width;
    image.height = height;
    image.image_type = kind.type;
    image.pixel_depth = kind.depth;
    // 32-bit pixels declare 8 attribute bits and 16-bit true colour declares 1, from the
    // comparison's true. 15-bit pixels, 24-bit pixels and 16-bit indices declare none.
    image.attribute_bits = kind.depth == 32 ? 8 : kind.depth == 16 && !colour_mapped(kind.type);
    image.first_pixel = first_pixel;
    image.x_origin = 7;
    image.y_origin = 65535;
    if (extras == plain_file) image.flags |= KVF_WRITE_PLAIN;
    if (extras == extended_with_stamp) image.flags |= KVF_WRITE_STAMP;
    if (extras != plain_file) image.flags |= KVF_WRITE_SCAN_LINE_TABLE;

    WriteRecords records;
    // The length is given because the text has a zero after "id"; without it the string would end
    // there, with 2 bytes instead of 14.
    records.image_id = std::string("id\0with a zero", 14);
    uint32_t indices = 0;
    if (colour_mapped(kind.type) || kind.entry_size != 0) {
        records.with_map = true;
        records.map_entry_size = kind.entry_size;
        // 8-bit indices into 24-bit entries: a map of every index.
        const bool every_index = kind.depth == 8 && kind.entry_size == 24;
        // With 16-bit indices the map covers 200 to 499, so both bytes of an index matter. The
        // usual 8-bit map covers 3 to 252, which tests an origin other than 0 and still fits a
        // byte.
        records.map_origin = kind.depth == 16 ? 200 : every_index ? 0 : 3;
        records.map_length = kind.depth == 16 ? 300 : every_index ? 256 : 250;
        records.map.resize(size_t{records.map_length} * ((kind.entry_size + 7) / 8));
        for (uint8_t& b : records.map) b = static_cast<uint8_t>(random());
        // Stays 0 for true colour with a map beside it, so those pixels are random bytes and not
        // indices.
        if (colour_mapped(kind.type)) indices = records.map_length;
    }
    if (extras != plain_file) {
        records.with_extension = true;
        records.extension = some_extension(image.attribute_bits != 0 ? 3 : 0);
        records.with_color_correction = true;
        // The largest value is 1023 x 61 = 62403, so none wraps in 16 bits and all are distinct.
        for (int i = 0; i < 1024; ++i) records.color_correction.push_back(uint16_t(i * 61));
        // Tags out of order, the lowest and highest 16-bit tag, and an empty record: they must
        // come back in the order given, not sorted.
        records.developer = {{7, Bytes{1, 2, 3}}, {65535, Bytes{}}, {0, Bytes(300, 9)}};
    }
    const Bytes stored = stored_rows(width, height, bytes, indices, records.map_origin, random);
    Bytes file;
    KvfWriterFailure failure{};
    ASSERT_EQ(write_to_memory(image, records, KVF_PIXELS_STORED, stored, file, &failure), KVF_OK)
        << kvf_writer_field_name(static_cast<KvfWriterField>(failure.field));

    ReadBack back(file);
    ASSERT_EQ(back.open_status, KVF_OK);
    EXPECT_EQ(kvf_verdict(back.reader), KVF_VERDICT_VALID);
    EXPECT_EQ(problem_text(back.reader), "");
    EXPECT_EQ(kvf_is_extended(back.reader), extras == plain_file ? 0 : 1);
    const KvfHeader& h = *kvf_header(back.reader);
    EXPECT_EQ(h.image_type, kind.type);
    EXPECT_EQ(h.pixel_depth, kind.depth);
    EXPECT_EQ(h.width, width);
    EXPECT_EQ(h.height, height);
    EXPECT_EQ(h.x_origin, 7);
    EXPECT_EQ(h.y_origin, 65535);
    EXPECT_EQ(kvf_attribute_bits(h.image_descriptor), image.attribute_bits);
    EXPECT_EQ(uint32_t{kvf_first_pixel(h.image_descriptor)}, first_pixel);
    size_t id_length = 0;
    const uint8_t* id = kvf_image_id(back.reader, &id_length);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id), id_length), records.image_id);

    EXPECT_EQ(back.decode(KVF_PICTURE_IMAGE, KVF_PIXELS_STORED), stored);
    if (records.with_map) {
        EXPECT_EQ(h.color_map_type, 1);
        EXPECT_EQ(h.color_map_origin, records.map_origin);
        EXPECT_EQ(h.color_map_length, records.map_length);
        Bytes map(records.map.size());
        EXPECT_EQ(kvf_decode_color_map(back.reader, KVF_PIXELS_STORED, map.data(), map.size()),
                  KVF_OK);
        EXPECT_EQ(map, records.map);
    }
    if (extras != plain_file) {
        expect_same_extension(*kvf_extension(back.reader), records.extension);
        const uint16_t* table = nullptr;
        ASSERT_EQ(kvf_color_correction_table(back.reader, &table), KVF_OK);
        EXPECT_EQ(std::vector<uint16_t>(table, table + 1024), records.color_correction);
        uint32_t entries = 0;
        ASSERT_EQ(kvf_developer_entries(back.reader, &entries), KVF_OK);
        // Asserted, because the loop below uses the file's count to index the records that were
        // given.
        ASSERT_EQ(entries, records.developer.size());
        for (uint32_t i = 0; i < entries; ++i) {
            KvfDeveloperEntry entry{};
            ASSERT_EQ(kvf_developer_entry(back.reader, i, &entry), KVF_OK);
            EXPECT_EQ(entry.tag, records.developer[i].first);
            Bytes got(entry.size);
            EXPECT_EQ(kvf_developer_bytes(back.reader, i, got.data(), got.size()), KVF_OK);
            EXPECT_EQ(got, records.developer[i].second);
        }
        // Each scan-line entry is the offset of the row stored there: row
        // by row, the packets it points at decode to that row alone.
        const uint32_t* lines = nullptr;
        size_t count = 0;
        ASSERT_EQ(kvf_scan_line_table(back.reader, &lines, &count), KVF_OK);
        ASSERT_EQ(count, height);
        // The pixels follow the 18-byte header, the id and the map. For 24-bit type 2 with 250
        // two-byte entries that is 18 + 14 + 500 = 532, and at width 129 the next row starts 387
        // bytes later, at 919.
        const uint64_t data = 18 + id_length + records.map.size();
        EXPECT_EQ(lines[0], data);
        for (uint32_t s = 1; s < height; ++s) {
            // Raw rows have a fixed length, so each offset is known exactly. Packed rows vary, so
            // their offsets can only be required to rise.
            if (kind.type < 9) EXPECT_EQ(lines[s], data + uint64_t{s} * width * bytes);
            else EXPECT_GT(lines[s], lines[s - 1]);
        }
    }
    uint32_t stamp_width = 0, stamp_height = 0;
    const KvfStatus stamp = kvf_stamp_size(back.reader, &stamp_width, &stamp_height);
    if (extras == extended_with_stamp) {
        ASSERT_EQ(stamp, KVF_OK);
        // The longer side is cut to 64 but never enlarged: 129 x 10 gives 64, while 1 x 3 keeps 3.
        EXPECT_EQ(std::max(stamp_width, stamp_height), std::min(64u, std::max(width, height)));
        EXPECT_FALSE(back.decode(KVF_PICTURE_STAMP, KVF_PIXELS_STORED).empty());
    } else {
        EXPECT_NE(stamp, KVF_OK);
    }

    // Colour-mapped: each pixel is its index's entry of the map.
    if (colour_mapped(kind.type)) {
        Bytes map(size_t{records.map_length} * 4);
        ASSERT_EQ(kvf_decode_color_map(back.reader, KVF_PIXELS_RGBA, map.data(), map.size()),
                  KVF_OK);
        const Bytes colours = back.decode(KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA);
        ASSERT_EQ(colours.size(), size_t{width} * height * 4);
        for (size_t i = 0; i < size_t{width} * height; ++i) {
            // Puts the index together low byte first. The decoded map begins at the map's origin,
            // so with origin 200 index 200 is entry 0.
            const uint32_t index = stored[i * bytes] | (bytes == 2 ? stored[i * bytes + 1] << 8 : 0);
            ASSERT_EQ(std::memcmp(&colours[i * 4], &map[(index - records.map_origin) * 4], 4), 0)
                << "pixel " << i;
        }
        // Ends here because the writer refuses colours in place of indices, so there is nothing to
        // write back.
        return;
    }
    // The decoded colours, written back from 8-bit pixels, decode the same.
    const KvfPixelFormat format = decoded_format(kind);
    // 15- and 16-bit pixels hold fewer than 8 bits a channel. Decoding widens them, and writing
    // them again must narrow them to the same values.
    const Bytes decoded = back.decode(KVF_PICTURE_IMAGE, format);
    ASSERT_FALSE(decoded.empty());
    Bytes again;
    ASSERT_EQ(write_to_memory(image, records, format, decoded, again), KVF_OK);
    ReadBack second(again);
    EXPECT_EQ(kvf_verdict(second.reader), KVF_VERDICT_VALID);
    EXPECT_EQ(second.decode(KVF_PICTURE_IMAGE, format), decoded);
}

// 16 colour-mapped kinds, 8 true-colour, one true-colour with a map and 2 grey make 27; with 4
// first pixels, 3 extras and 2 widths that is 648 round trips.
TEST(WriterRoundTrip, EveryTypeDepthEntrySizeDestinationAndStampComesBackIdentical) {
    std::vector<Kind> kinds;
    for (uint32_t type : {1u, 9u}) {
        for (uint32_t depth : {8u, 16u}) {
            for (uint32_t entry : {15u, 16u, 24u, 32u}) kinds.push_back({type, depth, entry});
        }
    }
    for (uint32_t type : {2u, 10u}) {
        for (uint32_t depth : {15u, 16u, 24u, 32u}) kinds.push_back({type, depth, 0});
    }
    // A colour map beside true-colour pixels is kept too.
    kinds.push_back({2, 24, 16});
    kinds.push_back({3, 8, 0});
    kinds.push_back({11, 8, 0});
    std::mt19937 random(28);
    for (const Kind& kind : kinds) {
        for (uint32_t first = 0; first < 4; ++first) {
            for (Extras extras : {plain_file, extended_file, extended_with_stamp}) {
                // 129 is one pixel more than the longest packet holds, and 1 is the smallest row
                // there can be.
                for (uint32_t width : {129u, 1u}) {
                    SCOPED_TRACE("type " + std::to_string(kind.type) + " depth " +
                                 std::to_string(kind.depth) + " entries " +
                                 std::to_string(kind.entry_size) + " first pixel " +
                                 std::to_string(first) + " " + extras_name(extras) + " width " +
                                 std::to_string(width));
                    round_trip(kind, first, extras, width, width == 1 ? 3 : 10, random);
                }
            }
        }
    }
}

} // namespace
