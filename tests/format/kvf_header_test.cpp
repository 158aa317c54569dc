/*
 * Reads the 18-byte header and the image ID after it from files built in memory. The fields must
 * come back as stored, without being judged, and whatever the file is too short to supply must be
 * zero.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kvf_reading.h"
#include "kvf_builder.h"

TEST(Header, ReadsEveryFieldInFileOrder) {
    KvfFixture fixture;
    KvfFixtureHeader& h = fixture.header;
    // No valid map type is needed: the reader passes the number on and leaves judging it to
    // others.
    h.color_map_type = 5;
    h.image_type = 9;
    // Two unlike bytes, so reading them in the wrong order would give 0x3412. The 40000 below
    // needs an unsigned field.
    h.color_map_origin = 0x1234;
    h.color_map_length = 3;
    h.color_map_entry_size = 15;
    h.x_origin = 40000;
    h.y_origin = 0x0102;
    h.width = 640;
    h.height = 480;
    h.pixel_depth = 16;
    h.image_descriptor = 0xc8;
    // The ID's length is not set anywhere here; the builder derives the 3 expected below from
    // these bytes.
    fixture.image_id = {'i', 'd', '!'};
    fixture.pixels = std::vector<uint8_t>(); // only the header matters here

    const std::vector<uint8_t> bytes = build_kvf(fixture);
    FileInfo info{};
    read_kvf_header(source_from_memory(bytes.data(), bytes.size()), info);

    EXPECT_EQ(info.header.id_length, 3);
    EXPECT_EQ(info.header.color_map_type, 5);
    EXPECT_EQ(info.header.image_type, 9);
    EXPECT_EQ(info.header.color_map_origin, 0x1234);
    EXPECT_EQ(info.header.color_map_length, 3);
    EXPECT_EQ(info.header.color_map_entry_size, 15);
    EXPECT_EQ(info.header.x_origin, 40000);
    EXPECT_EQ(info.header.y_origin, 0x0102);
    EXPECT_EQ(info.header.width, 640);
    EXPECT_EQ(info.header.height, 480);
    EXPECT_EQ(info.header.pixel_depth, 16);
    EXPECT_EQ(info.header.image_descriptor, 0xc8);
    // Building the string stops at the first zero, so this also checks that a zero follows the ID.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.image_id)), "id!");
}

TEST(Header, ImageIdIsZeroFilledBeyondWhatIsRead) {
    KvfFixture fixture;
    // 255 is the longest ID that a one-byte length can state. It leaves the last byte of the field
    // as its terminating zero.
    fixture.image_id = std::vector<uint8_t>(255, 'z');
    FileInfo info{};
    // Filled with a visible character, so a zero found later must have been written by the read.
    std::memset(info.image_id, '#', sizeof info.image_id);
    std::vector<uint8_t> bytes = build_kvf(fixture);
    read_kvf_header(source_from_memory(bytes.data(), bytes.size()), info);
    EXPECT_EQ(info.image_id[254], 'z');
    EXPECT_EQ(info.image_id[255], 0);

    // An ID cut by the end of the file: the missing bytes are zero, and an
    // id_length of 0 reads nothing.
    fixture.image_id = {'a', 'b', 'c', 'd'};
    // 18 + 4 would be 22 bytes; stopping at 20 leaves only the a and the b.
    fixture.file_size = 20;
    // The first read overwrote the filling, so it is put back before the second.
    std::memset(info.image_id, '#', sizeof info.image_id);
    bytes = build_kvf(fixture);
    read_kvf_header(source_from_memory(bytes.data(), bytes.size()), info);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.image_id)), "ab");
    EXPECT_EQ(info.image_id[3], 0);
}

TEST(Header, AFileShorterThanTheHeaderGivesZeroFields) {
    // These three bytes are the ID length, the map type and the image type; the fields after them
    // have no data.
    const uint8_t bytes[] = {7, 1, 2};
    FileInfo info{};
    read_kvf_header(source_from_memory(bytes, sizeof bytes), info);
    EXPECT_EQ(info.header.id_length, 7);
    EXPECT_EQ(info.header.image_type, 2);
    EXPECT_EQ(info.header.width, 0);
    EXPECT_EQ(info.header.image_descriptor, 0);
    // The length promises 7 ID bytes that are not there, and the ID still comes out empty.
    EXPECT_EQ(info.image_id[0], 0);
}
