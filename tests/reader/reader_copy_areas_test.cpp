// What a copy reads besides the pixels: the developer directory's entries
// and bytes, and the colour map in each format, with the statuses of a
// directory or map that is absent, cut, too large or of an unknown size.
#include <gtest/gtest.h>

#include <kvf/kvf.h>

#include <cstring>
#include <vector>

#include "kvf_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Opened {
    explicit Opened(const Bytes& file, const KvfOptions* options = nullptr) : bytes(file) {
        EXPECT_EQ(kvf_create(options, &reader), KVF_OK);
        EXPECT_EQ(kvf_open_memory(reader, bytes.data(), bytes.size()), KVF_OK);
    }
    ~Opened() { kvf_close(reader); }
    Bytes bytes;
    KvfReader* reader = nullptr;
};

void put_entry(Bytes& area, size_t index, uint16_t tag, uint32_t offset, uint32_t size) {
    uint8_t* e = area.data() + 2 + 10 * index;
    const uint8_t bytes[10] = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(offset),
                               uint8_t(offset >> 8), uint8_t(offset >> 16), uint8_t(offset >> 24),
                               uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                               uint8_t(size >> 24)};
    std::memcpy(e, bytes, 10);
}

TEST(ReaderCopyAreas, DeveloperEntriesGiveTheirBytesOrSayWhereTheyEnd) {
    // Three entries: 3 bytes at offset 18 (the first pixels), 0 bytes, and
    // 100 bytes that run past the end.
    KvfFixture f;
    f.extended = true;
    f.developer_area = developer_directory(3);
    put_entry(*f.developer_area, 0, 7, 18, 3);
    put_entry(*f.developer_area, 1, 65535, 0, 0);
    put_entry(*f.developer_area, 2, 9, 30, 100000);
    const Bytes file = build_kvf(f);
    Opened o(file);
    KvfDeveloperEntry entry{};
    ASSERT_EQ(kvf_developer_entry(o.reader, 0, &entry), KVF_OK);
    EXPECT_EQ(entry.tag, 7);
    EXPECT_EQ(entry.offset, 18u);
    EXPECT_EQ(entry.size, 3u);
    EXPECT_EQ(entry.status, uint32_t{KVF_OK});
    uint8_t bytes[3] = {};
    ASSERT_EQ(kvf_developer_bytes(o.reader, 0, bytes, sizeof bytes), KVF_OK);
    EXPECT_EQ(std::memcmp(bytes, file.data() + 18, 3), 0);
    EXPECT_EQ(kvf_developer_bytes(o.reader, 0, bytes, 2), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(kvf_developer_bytes(o.reader, 1, nullptr, 0), KVF_OK);
    ASSERT_EQ(kvf_developer_entry(o.reader, 2, &entry), KVF_OK);
    EXPECT_EQ(entry.status, uint32_t{KVF_PAST_END});
    EXPECT_EQ(kvf_developer_bytes(o.reader, 2, bytes, sizeof bytes), KVF_PAST_END);
    EXPECT_EQ(kvf_last_failure(o.reader).offset, 30u);
    EXPECT_EQ(kvf_developer_entry(o.reader, 3, &entry), KVF_ABSENT);

    // A directory whose count promises more entries than the file holds.
    KvfFixture cut = f;
    cut.developer_area = developer_directory(1);
    (*cut.developer_area)[0] = 0xD0; // a count of 2000, one entry's bytes
    (*cut.developer_area)[1] = 0x07;
    const Bytes short_file = build_kvf(cut);
    Opened c(short_file);
    EXPECT_EQ(kvf_developer_entry(c.reader, 1999, &entry), KVF_PAST_END);
    // No directory at all.
    KvfFixture none;
    none.extended = true;
    Opened n(build_kvf(none));
    EXPECT_EQ(kvf_developer_entry(n.reader, 0, &entry), KVF_ABSENT);
}

TEST(ReaderCopyAreas, TheColourMapComesInEachFormatWithinItsLimits) {
    KvfFixture f;
    f.header.image_type = 1;
    f.header.color_map_type = 1;
    f.header.color_map_length = 2;
    f.header.color_map_entry_size = 16;
    f.header.pixel_depth = 8;
    f.color_map = Bytes{0x1F, 0x80, 0x00, 0x7C}; // blue with the attribute bit; red without
    const Bytes file = build_kvf(f);
    Opened o(file);
    uint8_t out[8] = {};
    ASSERT_EQ(kvf_decode_color_map(o.reader, KVF_PIXELS_STORED, out, 4), KVF_OK);
    EXPECT_EQ(Bytes(out, out + 4), *f.color_map);
    ASSERT_EQ(kvf_decode_color_map(o.reader, KVF_PIXELS_RGB, out, 6), KVF_OK);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{0, 0, 255, 255, 0, 0}));
    // A plain file keeps no alpha: both entries opaque.
    ASSERT_EQ(kvf_decode_color_map(o.reader, KVF_PIXELS_RGBA, out, 8), KVF_OK);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{0, 0, 255, 255, 255, 0, 0, 255}));
    EXPECT_EQ(kvf_decode_color_map(o.reader, KVF_PIXELS_RGBA, out, 7), KVF_INVALID_ARGUMENT);

    KvfOptions small;
    kvf_options_init(&small);
    small.limits.max_table_bytes = 3;
    Opened limited(file, &small);
    EXPECT_EQ(kvf_decode_color_map(limited.reader, KVF_PIXELS_STORED, out, 8), KVF_LIMIT_EXCEEDED);

    KvfFixture cut = f;
    cut.file_size = 20;
    Opened c(build_kvf(cut));
    EXPECT_EQ(kvf_decode_color_map(c.reader, KVF_PIXELS_STORED, out, 8), KVF_PAST_END);
    EXPECT_EQ(kvf_last_failure(c.reader).offset, 18u);

    KvfFixture odd = f;
    odd.header.color_map_entry_size = 8;
    odd.color_map = Bytes{1, 2};
    Opened u(build_kvf(odd));
    EXPECT_EQ(kvf_decode_color_map(u.reader, KVF_PIXELS_RGB, out, 8), KVF_UNSUPPORTED);

    KvfFixture none;
    Opened n(build_kvf(none));
    EXPECT_EQ(kvf_decode_color_map(n.reader, KVF_PIXELS_RGB, out, 8), KVF_ABSENT);
}

} // namespace
