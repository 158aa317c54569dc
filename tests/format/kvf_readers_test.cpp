/*
 * Pins the small stream readers: little-endian values, raw text and seeking. Each test opens a
 * stream over known bytes with open_bytes, reads from it in sequence and closes it. Running past
 * the end is not an error for these readers; the bytes that are not there count as zero.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "format/kvf_readers.h"
#include "kvf_builder.h"

TEST(Readers, ReadLittleEndianValuesInFileOrder) {
    // The bytes 34 12 give 0x1234, and the closing ff fe fd fc give 0xfcfdfeff, which also covers
    // a value with its top bit set.
    FILE* file = open_bytes({0x7f, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xff, 0xfe, 0xfd, 0xfc});
    EXPECT_EQ(read_byte(file), 0x7f);
    EXPECT_EQ(read_word(file), 0x1234);
    EXPECT_EQ(read_long(file), 0x12345678u);
    EXPECT_EQ(read_long(file), 0xfcfdfeffu);
    std::fclose(file);
}

// A value cut short by the end of the file holds zeros in its missing bytes.
TEST(Readers, BytesPastTheEndReadAsZero) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t word_then_long[2];
    };
    // With three bytes the word takes aa bb, leaving cc alone as the lowest byte of the long:
    // 0x000000cc.
    const Case cases[] = {
        {{}, {0, 0}},
        {{0xaa}, {0x00aa, 0}},
        {{0xaa, 0xbb, 0xcc}, {0xbbaa, 0x000000cc}},
        {{0xaa, 0xbb, 0xcc, 0xdd, 0xee}, {0xbbaa, 0x00eeddcc}},
    };
    for (const Case& c : cases) {
        FILE* file = open_bytes(c.bytes);
        EXPECT_EQ(read_word(file), c.word_then_long[0]) << c.bytes.size() << " bytes";
        EXPECT_EQ(read_long(file), c.word_then_long[1]) << c.bytes.size() << " bytes";
        EXPECT_EQ(read_byte(file), 0);
        std::fclose(file);
    }
}

TEST(Readers, TextReadsExactlyCountBytesAndZeroFillsPastTheEnd) {
    FILE* file = open_bytes({'a', 'b', 0, 'c', 'd', 'e'});
    char text[8];
    // The '#' filler shows which bytes were written; the one just after the requested count must
    // survive both reads.
    std::memset(text, '#', sizeof text);
    read_text(file, text, 3);
    EXPECT_EQ(std::string(text, 4), std::string("ab\0#", 4)); // no terminator added
    read_text(file, text, 6);
    EXPECT_EQ(std::string(text, 7), std::string("cde\0\0\0#", 7));
    std::fclose(file);
}

TEST(Readers, SeekFailsOnlyForNegativeTargets) {
    FILE* file = open_bytes({1, 2, 3, 4});
    EXPECT_EQ(kvf_seek(file, 2), 0);
    EXPECT_EQ(read_byte(file), 3);
    EXPECT_EQ(kvf_seek(file, 1000), 0); // past the end: reads zeros
    EXPECT_EQ(read_byte(file), 0);
    // 0x7fffffff is the largest signed 32-bit value; from 0x80000000 up the offset counts as
    // negative, 0xffffffe6 being -26.
    EXPECT_EQ(kvf_seek(file, 0x7fffffffu), 0);
    EXPECT_EQ(kvf_seek(file, 0x80000000u), -1);
    EXPECT_EQ(kvf_seek(file, 0xffffffe6u), -1);
    // A read past the end does not spoil later seeks.
    EXPECT_EQ(kvf_seek(file, 0), 0);
    EXPECT_EQ(read_byte(file), 1);
    std::fclose(file);
}
