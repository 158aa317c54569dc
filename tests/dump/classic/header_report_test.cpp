/*
 * Checks the printed form of the KVF header: the full report for ordinary and for extreme values,
 * the lines decoded from the image descriptor, the image ID and the name of each image type. The
 * tests set fields of a zeroed FileInfo directly, without a file, and compare the captured
 * standard output. Where only part of the report matters, it is cut out by searching for the label
 * that starts it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "classic/header_report.h"
#include "classic/image_type.h"
#include "run_program.h"

namespace {

std::string header_report(const FileInfo& info) {
    return capture_stdout([&] { print_header_report(info); });
}

// The report from line 10 on, which depends on the descriptor alone.
std::string descriptor_lines(uint8_t descriptor) {
    FileInfo info{};
    info.header.image_descriptor = descriptor;
    const std::string report = header_report(info);
    // The descriptor's lines run to the end of the report here, because an ID length of 0 leaves
    // out the image ID section.
    return report.substr(report.find("Image Descriptor"));
}

} // namespace

TEST(HeaderReport, PrintsEveryFieldInOrder) {
    // The values differ from one another in most fields, so two rows that were swapped or read
    // from the wrong field would show.
    FileInfo info{};
    KvfHeader& h = info.header;
    h.id_length = 5;
    h.color_map_type = 1;
    h.image_type = 1;
    // Origin and length appear twice in the report, in hexadecimal and in decimal: 0x12 as 0x0012
    // and 18, 256 as 0x0100 and 256.
    h.color_map_origin = 0x12;
    h.color_map_length = 256;
    h.color_map_entry_size = 24;
    h.x_origin = 7;
    h.y_origin = 300;
    h.width = 640;
    h.height = 480;
    h.pixel_depth = 8;
    h.image_descriptor = 0x20;
    // The five bytes are copied without a closing zero byte; the zeroed array supplies it.
    std::memcpy(info.image_id, "hello", 5);
    EXPECT_EQ(header_report(info),
              "ID Field Length          =   5\n"
              "Color Map Type           =   1  (Color Map Data is Present)\n"
              "Image Type               =   1\n"
              "  Uncompressed Color Mapped Image (e.g., PMR/D, KALVO C8)\n"
              "Color Map Origin         = 0x0012 (   18)  (First Index To Be Loaded)\n"
              "Color Map Length         = 0x0100 (  256)\n"
              "Color Map Entry Size     =     24\n"
              "Image X-Origin, Y-Origin =  00007, 00300\n"
              "Image Width, Height      =  00640, 00480\n"
              "Image Pixel Depth        = 0x0008 (    8)\n"
              "Image Descriptor         = 0x0020\n"
              "  0 Attribute Bits Per Pixel\n"
              "  First Pixel Destination is Top Left\n"
              "Image ID:\n"
              "  hello\n");
}

TEST(HeaderReport, PrintsSixteenBitFieldsAboveInt16AsUnsigned) {
    FileInfo info{};
    KvfHeader& h = info.header;
    h.id_length = 255;
    h.color_map_type = 255;
    h.image_type = 255;
    h.color_map_origin = 0xffff;
    h.color_map_length = 40000;
    h.color_map_entry_size = 255;
    // 32768 is the first value that would turn negative in a signed 16-bit number, and 65535 would
    // become -1.
    h.x_origin = 32768;
    h.y_origin = 65535;
    h.width = 40000;
    h.height = 50000;
    h.pixel_depth = 255;
    // With all bits set, the low four give 15 attribute bits and 0x20 with 0x10 gives top right.
    // The two highest bits together add no interleave line.
    h.image_descriptor = 0xff;
    // All 255 bytes that the length allows are filled, so the ID must be printed up to its last
    // character.
    std::memset(info.image_id, 'x', 255);
    EXPECT_EQ(header_report(info),
              "ID Field Length          = 255\n"
              "Color Map Type           = 255  (Color Map Data is Present)\n"
              "Image Type               = 255\n"
              "  Unknown Image Type - Application Specific\n"
              "Color Map Origin         = 0xffff (65535)  (First Index To Be Loaded)\n"
              "Color Map Length         = 0x9c40 (40000)\n"
              "Color Map Entry Size     =    255\n"
              "Image X-Origin, Y-Origin =  32768, 65535\n"
              "Image Width, Height      =  40000, 50000\n"
              "Image Pixel Depth        = 0x00ff (  255)\n"
              "Image Descriptor         = 0x00ff\n"
              "  15 Attribute Bits Per Pixel\n"
              "  First Pixel Destination is Top Right\n"
              "Image ID:\n"
              "  " +
                  std::string(255, 'x') + "\n");
}

TEST(HeaderReport, DescriptorGivesAttributeBitsDestinationAndInterleave) {
    // The descriptor splits into three parts: the low four bits count the attribute bits, 0x20
    // means top and 0x10 means right, and the two highest bits choose the interleave. For example,
    // 0xa3 is 0x80 + 0x20 + 3: four way interleave, top left, 3 attribute bits. 0xc0 has both high
    // bits set and prints no interleave line.
    const std::pair<uint8_t, std::string> cases[] = {
        {0x28, "Image Descriptor         = 0x0028\n  8 Attribute Bits Per Pixel\n"
               "  First Pixel Destination is Top Left\n"},
        {0xc0, "Image Descriptor         = 0x00c0\n  0 Attribute Bits Per Pixel\n"
               "  First Pixel Destination is Bottom Left\n"},
        {0x10, "Image Descriptor         = 0x0010\n  0 Attribute Bits Per Pixel\n"
               "  First Pixel Destination is Bottom Right\n"},
        {0x40, "Image Descriptor         = 0x0040\n  0 Attribute Bits Per Pixel\n"
               "  First Pixel Destination is Bottom Left\n"
               "  Two Way (Even-Odd) Interleave (e.g., IBM Graphics Card Adapter), Obsolete\n"},
        {0xa3, "Image Descriptor         = 0x00a3\n  3 Attribute Bits Per Pixel\n"
               "  First Pixel Destination is Top Left\n"
               "  Four Way Interleave (e.g., AT&T 6300 High Resolution), Obsolete\n"},
    };
    for (const auto& [descriptor, expected] : cases) {
        EXPECT_EQ(descriptor_lines(descriptor), expected) << int{descriptor};
    }
}

TEST(HeaderReport, ImageIdIsPrintedUpToItsFirstZeroByteAndOnlyWhenItHasALength) {
    FileInfo info{};
    info.header.id_length = 5;
    // The length says 5, but the zero byte after "ab" ends the printed text, so "cd" must not
    // appear.
    std::memcpy(info.image_id, "ab\0cd", 5);
    std::string report = header_report(info);
    EXPECT_EQ(report.substr(report.find("Image ID")), "Image ID:\n  ab\n");

    // The ID bytes are filled again, so it is the length of 0 that suppresses the section and not
    // an empty text.
    info.header.id_length = 0;
    std::memcpy(info.image_id, "abcde", 5);
    EXPECT_EQ(header_report(info).find("Image ID"), std::string::npos);

    info.header.color_map_type = 0;
    EXPECT_NE(header_report(info).find("(Color Map Data is Absent)\n"), std::string::npos);
    // Any type other than 0 that is tried here, 1, 5 and 255, is reported as a map that is
    // present.
    info.header.color_map_type = 5;
    EXPECT_NE(header_report(info).find("(Color Map Data is Present)\n"), std::string::npos);
}

TEST(ImageType, DescribesEveryCodeRange) {
    // The codes include both edges of each named group, 1 to 3, 9 to 11 and 32 to 35, and of the
    // application range from 128 to 255. The codes in between fall back to the plain unknown line,
    // while 0 has a text of its own.
    const std::pair<int, const char*> cases[] = {
        {0, "Unknown Image Type - No Image Data Present"},
        {1, "Uncompressed Color Mapped Image (e.g., PMR/D, KALVO C8)"},
        {2, "Uncompressed True Color Image (e.g., HYQ, KALVO 16/24/32)"},
        {3, "Uncompressed Black & White Image (e.g., KALVO 8/C8)"},
        {4, "Unknown Image Type"},
        {7, "Unknown Image Type"},
        {8, "Unknown Image Type"},
        {9, "Run Length Encoded Color Mapped Image (e.g., PMR/D, KALVO C8)"},
        {10, "Run Length Encoded True Color Image (e.g., HYQ, KALVO 16/24/32)"},
        {11, "Compressed Black & White Image (e.g., KALVO 8/C8)"},
        {12, "Unknown Image Type"},
        {31, "Unknown Image Type"},
        {32, "Compressed (Huffman/Delta/RLE) Color Mapped Image (e.g., PMR/D) - Obsolete"},
        {33,
         "Compressed (Huffman/Delta/RLE) Color Mapped Four Pass Image (e.g., PMR/D) - Obsolete"},
        {34, "Compressed (Huffman/Delta/RLE) Color Mapped Image (e.g., PMR/D) - Obsolete"},
        {35,
         "Compressed (Huffman/Delta/RLE) Color Mapped Four Pass Image (e.g., PMR/D) - Obsolete"},
        {36, "Unknown Image Type"},
        {127, "Unknown Image Type"},
        {128, "Unknown Image Type - Application Specific"},
        {200, "Unknown Image Type - Application Specific"},
        {255, "Unknown Image Type - Application Specific"},
    };
    for (const auto& c : cases) {
        // The lambda below captures code, and C++17 does not allow a structured binding to be
        // captured, so the pair is taken apart into ordinary variables.
        const auto code = c.first;
        const auto& line = c.second;
        EXPECT_EQ(capture_stdout([&] { print_image_type(static_cast<uint8_t>(code)); }),
                  std::string(line) + "\n")
            << code;
    }
}
