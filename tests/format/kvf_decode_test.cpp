// Decoding through kvf.h: what each picture holds, the statuses and their
// failure records, the stamp, warnings, the reader's limits and allocator,
// and the PPM example.
#include <gtest/gtest.h>

#include <kvf/kvf.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "decode_support.h"
#include "kvf_builder.h"
#include "run_program.h"

namespace {

// An extended type 10 file of 3 x 2 pixels of 32 bits with alpha kept,
// and a 2 x 1 stamp stored top-down, uncompressed, in the same format.
KvfFixture extended_picture() {
    // The extension starts from the shared fixture, so the lines below set only what the decoding
    // tests depend on.
    KvfFixture f = extended_fixture();
    f.header.image_type = 10;
    f.header.pixel_depth = 32;
    f.header.width = 3;
    f.header.height = 2;
    // 0x28 joins bit 5, the first stored row is the top one, with 8 alpha bits in the low four.
    // Clearing bit 5 would swap the two rows in each expected image below.
    f.header.image_descriptor = 0x28;
    f.extension->alpha_attribute = 3;
    // Top row: a run of three; bottom row: raw 1, 2, 3.
    f.pixels = Bytes{0x82, 10, 20, 30, 40, 0x02, 1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255};
    // The stamp borrows the picture's pixel format, so each of its pixels takes four bytes, blue
    // first: 7, 8, 9, 100 is red 9, green 8, blue 7, alpha 100.
    f.stamp = KvfFixtureStamp{2, 1, {7, 8, 9, 100, 4, 5, 6, 200}};
    return f;
}

// Goes from the extended file with both pictures, through a table of plain headers, to files whose
// bytes run out. No pixel is decoded; the answers come from the header, the extension and the
// stamp's size bytes.
TEST(KvfDecode, PictureInfoTellsWhatEachPictureHolds) {
    const ReaderOf r(build_kvf(extended_picture()));
    KvfPictureInfo info{};
    ASSERT_EQ(kvf_picture_info(r.reader, KVF_PICTURE_IMAGE, &info), KVF_OK);
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.natural_format, uint32_t{KVF_PIXELS_RGBA});
    EXPECT_EQ(info.has_alpha, 1u);
    EXPECT_EQ(info.premultiplied, 0u);
    EXPECT_EQ(info.color_mapped, 0u);
    EXPECT_EQ(info.compressed, 1u);
    EXPECT_EQ(info.top_down, 1u);
    EXPECT_EQ(info.right_to_left, 0u);
    ASSERT_EQ(kvf_picture_info(r.reader, KVF_PICTURE_STAMP, &info), KVF_OK);
    EXPECT_EQ(info.width, 2u);
    EXPECT_EQ(info.height, 1u);
    EXPECT_EQ(info.compressed, 0u); // a stamp is never compressed

    // Each row sets up a header and the answer it must give. Rows that fail expect 0 for the
    // format and the map flag, which holds whether the call clears info or leaves it alone,
    // because info is reset before each call.
    const struct {
        const char* name;
        uint8_t type, depth, descriptor;
        uint16_t width;
        uint32_t natural_format;
        uint32_t color_mapped;
        KvfStatus status;
    } cases[] = {
        {"grey", 3, 8, 0x10, 4, KVF_PIXELS_GREY, 0, KVF_OK},
        {"colour-mapped", 9, 16, 0, 4, KVF_PIXELS_RGB, 1, KVF_OK},
        {"no image", 0, 24, 0, 4, 0, 0, KVF_NO_IMAGE},
        {"empty", 2, 24, 0, 0, 0, 0, KVF_NO_IMAGE},
        {"depth 1", 2, 1, 0, 4, 0, 0, KVF_UNSUPPORTED},
        {"grey at 16", 3, 16, 0, 4, 0, 0, KVF_UNSUPPORTED},
        {"interleaved", 2, 24, 0x40, 4, 0, 0, KVF_UNSUPPORTED},
        {"four passes", 33, 8, 0, 4, 0, 0, KVF_UNSUPPORTED},
        {"undefined", 5, 24, 0, 4, 0, 0, KVF_UNSUPPORTED},
        {"application's", 200, 24, 0, 4, 0, 0, KVF_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KvfFixture f;
        f.header.image_type = c.type;
        f.header.pixel_depth = c.depth;
        f.header.image_descriptor = c.descriptor;
        f.header.width = c.width;
        // Type 9 needs a map to be valid. Its two entries of 24 bits are why the natural format is
        // RGB, while the depth of 16 is only the width of an index.
        if (c.type == 9) {
            f.header.color_map_type = 1;
            f.header.color_map_length = 2;
            f.header.color_map_entry_size = 24;
        }
        const ReaderOf plain(build_kvf(f));
        // Without this reset the values of the previous row, or of the stamp above, would show
        // through when a call fails.
        info = KvfPictureInfo{};
        EXPECT_EQ(kvf_picture_info(plain.reader, KVF_PICTURE_IMAGE, &info), c.status);
        EXPECT_EQ(info.natural_format, c.natural_format);
        EXPECT_EQ(info.color_mapped, c.color_mapped);
        if (c.status != KVF_OK) {
            EXPECT_EQ(kvf_last_failure(plain.reader).status, uint32_t{c.status});
        }
        // A plain file has no stamp.
        EXPECT_EQ(kvf_picture_info(plain.reader, KVF_PICTURE_STAMP, &info), KVF_NO_IMAGE);
    }

    // A stamp whose size bytes lie past the end, and a cut header.
    KvfFixture past = extended_picture();
    // The extension now points at byte 1048576, far beyond this small file. The failure must name
    // that offset, where the size bytes were looked for, and not the end of the file.
    past.postage_stamp_offset = 1u << 20;
    const ReaderOf far(build_kvf(past));
    EXPECT_EQ(kvf_picture_info(far.reader, KVF_PICTURE_STAMP, &info), KVF_PAST_END);
    EXPECT_EQ(kvf_last_failure(far.reader).offset, 1u << 20);
    // Ten bytes cannot hold the 18-byte header, so the question about the image itself ends in the
    // same status.
    const ReaderOf cut(Bytes(10, 0));
    EXPECT_EQ(kvf_picture_info(cut.reader, KVF_PICTURE_IMAGE, &info), KVF_PAST_END);
}

// Runs the same calls on one reader from memory and then from a descriptor: whole image, image by
// rows, stamp, and a start that replaces another. Each step follows the last without reopening, so
// it also shows that a finished decoding leaves the reader usable.
TEST(KvfDecode, TheImageAndTheStampWholeAndByRowsFromMemoryAndADescriptor) {
    const Bytes file = build_kvf(extended_picture());
    // Stored pixels are blue, green, red, alpha, so the run's 10, 20, 30, 40 comes out as 30, 20,
    // 10, 40. Alpha stays 40 because the extension says that it is to be kept.
    const Bytes image = {30, 20, 10, 40,  30, 20, 10, 40,  30, 20, 10, 40,
                         1,  1,  1,  255, 2,  2,  2,  255, 3,  3,  3,  255};
    const Bytes stamp_rgb = {9, 8, 7, 6, 5, 4};
    // The stream owns the descriptor that the second pass borrows, so it has to stay open until
    // the loop is over.
    FILE* stream = open_bytes(file);
    for (bool descriptor : {false, true}) {
        SCOPED_TRACE(descriptor);
        KvfReader* reader = nullptr;
        ASSERT_EQ(kvf_create(nullptr, &reader), KVF_OK);
        ASSERT_EQ(descriptor ? kvf_open_descriptor(reader, fileno(stream))
                             : kvf_open_memory(reader, file.data(), file.size()),
                  KVF_OK);
        // 3 x 2 pixels of 4 bytes make 24, which is the least the call accepts; the argument test
        // below shows 23 refused.
        Bytes pixels(24);
        KvfDecodeWarnings warnings{};
        ASSERT_EQ(kvf_decode(reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA, pixels.data(),
                             pixels.size(), &warnings),
                  KVF_OK);
        EXPECT_EQ(pixels, image);
        EXPECT_EQ(warnings.index_misses, 0u);

        // Starting by rows after a whole decode must begin again at the top row, not where the
        // whole decode stopped.
        ASSERT_EQ(kvf_decode_start(reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA), KVF_OK);
        Bytes row(12);
        ASSERT_EQ(kvf_decode_row(reader, row.data(), row.size()), KVF_OK);
        EXPECT_EQ(row, Bytes(image.begin(), image.begin() + 12));
        ASSERT_EQ(kvf_decode_row(reader, row.data(), row.size()), KVF_OK);
        EXPECT_EQ(row, Bytes(image.begin() + 12, image.end()));
        // The end is a lasting state: asking again gives the same status and does not wrap round
        // to the first row.
        EXPECT_EQ(kvf_decode_row(reader, row.data(), row.size()), KVF_END_OF_IMAGE);
        EXPECT_EQ(kvf_decode_row(reader, row.data(), row.size()), KVF_END_OF_IMAGE);

        Bytes stamp(6);
        ASSERT_EQ(kvf_decode(reader, KVF_PICTURE_STAMP, KVF_PIXELS_RGB, stamp.data(), stamp.size(),
                             nullptr),
                  KVF_OK);
        EXPECT_EQ(stamp, stamp_rgb);
        // A new start ends the decoding before it.
        ASSERT_EQ(kvf_decode_start(reader, KVF_PICTURE_IMAGE, KVF_PIXELS_GREY), KVF_OK);
        ASSERT_EQ(kvf_decode_start(reader, KVF_PICTURE_STAMP, KVF_PIXELS_GREY), KVF_OK);
        // Red 9, green 8, blue 7 gives grey 8, and 6, 5, 4 gives 5. The image's first row has
        // colours 30, 20, 10, so these values can only come from the stamp, the second of the two
        // starts.
        Bytes grey(2);
        ASSERT_EQ(kvf_decode_row(reader, grey.data(), grey.size()), KVF_OK);
        EXPECT_EQ(grey, (Bytes{8, 5}));
        kvf_close(reader);
    }
    std::fclose(stream);
}

// Decodes a file cut inside its bottom row, first whole and then by rows, and expects the same
// failure record from both.
TEST(KvfDecode, ACutImageGivesTheOffsetAndCompleteRowsInItsFailure) {
    KvfFixture f = extended_picture();
    // Dropping the footer, the extension and the stamp leaves nothing behind the pixels, so the
    // cut below falls in the image data. It also takes away the alpha attribute.
    f.extended = false;
    f.extension.reset();
    f.stamp.reset();
    // The run packet takes 5 bytes. The 6 left for the raw packet are its head byte, one whole
    // pixel of 4 bytes and a single byte of the next.
    f.file_size = 18 + 5 + 6; // the top row and part of the bottom one
    const ReaderOf r(build_kvf(f));
    // The 0xEE filling tells bytes the decoder wrote as 0 from bytes it never touched.
    Bytes pixels(24, 0xEE);
    EXPECT_EQ(kvf_decode(r.reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA, pixels.data(), pixels.size(),
                         nullptr),
              KVF_TRUNCATED);
    KvfFailure failure = kvf_last_failure(r.reader);
    EXPECT_EQ(failure.status, uint32_t{KVF_TRUNCATED});
    // 18 + 5 + 6 = 29 is the length of the file, the position of the first byte that was missing.
    EXPECT_EQ(failure.offset, 29u);
    EXPECT_EQ(failure.rows_complete, 1u);
    // The top row decoded, the cut bottom one 0; no alpha without the
    // extension's alpha attribute.
    EXPECT_EQ(pixels, (Bytes{30, 20, 10, 255, 30, 20, 10, 255, 30, 20, 10, 255,
                             0,  0,  0,  0,   0,  0,  0,  0,   0,  0,  0,  0}));

    ASSERT_EQ(kvf_decode_start(r.reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGB), KVF_OK);
    Bytes row(9);
    // The complete top row is still delivered; the failure comes only with the row that needs the
    // missing bytes.
    EXPECT_EQ(kvf_decode_row(r.reader, row.data(), row.size()), KVF_OK);
    EXPECT_EQ(kvf_decode_row(r.reader, row.data(), row.size()), KVF_TRUNCATED);
    failure = kvf_last_failure(r.reader);
    EXPECT_EQ(failure.offset, 29u);
    EXPECT_EQ(failure.rows_complete, 1u);
}

// A 32-bit run-length picture of 128 x 13051: 13050 rows of one run packet
// each (5 bytes: the first 64 KiB read ends inside the last row's data),
// then one raw packet of 128 values.
struct StraddlingPicture {
    Bytes file;
    Bytes last_row_rgb; // the raw packet's pixels
};

// The descriptor changes only which way the rows run. The stored bytes are otherwise the same, so
// the raw packet, stored last, is the bottom row with 0x20 and the top row with 0.
StraddlingPicture straddling_picture(uint8_t descriptor) {
    KvfFixture f;
    f.header.image_type = 10;
    f.header.pixel_depth = 32;
    f.header.width = 128;
    f.header.height = 13051;
    f.header.image_descriptor = descriptor;
    StraddlingPicture p;
    Bytes data;
    for (uint32_t s = 0; s < 13050; ++s) {
        // 0xFF is a run of 128 pixels, one full row. Blue and green carry the low and high byte of
        // the row's number, so a row that lands in the wrong place can be told from its
        // neighbours.
        const Bytes run = {0xFF, static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8), 7, 255};
        data.insert(data.end(), run.begin(), run.end());
    }
    // 0x7F announces 128 raw pixels. Their data starts at 18 + 65250 + 1 = 65269, so byte 65536 of
    // the file falls 267 bytes into the 512, in the middle of a pixel.
    data.push_back(0x7F);
    for (unsigned x = 0; x < 128; ++x) {
        // The three colours follow different patterns over the row, so a shifted pixel or a
        // swapped channel at the chunk's edge changes the result.
        const uint8_t b = static_cast<uint8_t>(x), g = static_cast<uint8_t>(255 - x),
                      r = static_cast<uint8_t>(x ^ 0x55);
        data.insert(data.end(), {b, g, r, 255});
        p.last_row_rgb.insert(p.last_row_rgb.end(), {r, g, b});
    }
    f.pixels = data;
    p.file = build_kvf(f);
    return p;
}

TEST(KvfDecode, ARawPacketAcrossTheReadChunkIsDecodedWholeOrReportedCut) {
    for (uint8_t descriptor : {0x00, 0x20}) {
        const StraddlingPicture p = straddling_picture(descriptor);
        // Guards the arithmetic the test rests on: 18 + 65250 + 1 + 512 = 65781 bytes. If the
        // builder added anything, the packet might no longer lie across the edge.
        ASSERT_EQ(p.file.size(), 18u + 13050 * 5 + 1 + 512);
        const uint32_t last_y = descriptor == 0x20 ? 13050 : 0;
        // Taking off 212 bytes leaves 300 of the packet's 512. The file is then 65569 bytes long,
        // still beyond 65536, so the cut is met only after the packet has been carried across the
        // edge.
        for (size_t length : {p.file.size(), p.file.size() - 212}) {
            SCOPED_TRACE(testing::Message() << "descriptor " << int(descriptor) << " length "
                                            << length);
            const bool cut = length != p.file.size();
            FILE* stream = open_bytes(Bytes(p.file.begin(), p.file.begin() + length));
            KvfReader* reader = nullptr;
            ASSERT_EQ(kvf_create(nullptr, &reader), KVF_OK);
            ASSERT_EQ(kvf_open_descriptor(reader, fileno(stream)), KVF_OK);
            const size_t row_bytes = 128 * 3;
            Bytes pixels(row_bytes * 13051);
            EXPECT_EQ(kvf_decode(reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGB, pixels.data(),
                                 pixels.size(), nullptr),
                      cut ? KVF_TRUNCATED : KVF_OK);
            const Bytes last(pixels.begin() + last_y * row_bytes,
                             pixels.begin() + (last_y + 1) * row_bytes);
            // A cut row is 0 throughout, although 75 of its 128 pixels were in the file: a row
            // counts as whole or not at all.
            EXPECT_EQ(last, cut ? Bytes(row_bytes, 0) : p.last_row_rgb);
            // A run row next to it, stored just before.
            const uint32_t y = descriptor == 0x20 ? 13049 : 1;
            // Stored row 13049 is 0x32F9, so its pixels are red 7, green 50, blue 249. Finding
            // them here shows that the cut left the row before it untouched.
            EXPECT_EQ(pixels[y * row_bytes], 7u);
            EXPECT_EQ(pixels[y * row_bytes + 1], uint8_t{13049 >> 8});
            EXPECT_EQ(pixels[y * row_bytes + 2], uint8_t{13049 & 0xFF});
            if (cut) {
                EXPECT_EQ(kvf_last_failure(reader).offset, length);
                // Rows count as complete in stored order, so the number is the same for both
                // directions.
                EXPECT_EQ(kvf_last_failure(reader).rows_complete, 13050u);
            }

            // By rows, top first: the raw packet's row where it belongs.
            ASSERT_EQ(kvf_decode_start(reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGB), KVF_OK);
            Bytes row(row_bytes);
            KvfStatus status = KVF_OK;
            uint32_t delivered = 0;
            while ((status = kvf_decode_row(reader, row.data(), row.size())) == KVF_OK) {
                // For a bottom-up file this is the first row delivered, which makes the reader go
                // to the end of the data before it can return anything.
                if (delivered == last_y) {
                    EXPECT_EQ(row, p.last_row_rgb);
                }
                ++delivered;
            }
            EXPECT_EQ(status, cut ? KVF_TRUNCATED : KVF_END_OF_IMAGE);
            // When cut, the top-down file delivers its 13050 run rows before it fails. The
            // bottom-up file fails on the first call, since its top row is the damaged one.
            EXPECT_EQ(delivered, cut ? (descriptor == 0x20 ? 13050u : 0u) : 13051u);
            kvf_close(reader);
            std::fclose(stream);
        }
    }
}

// The file cut after the open, while the reader still takes it for its old
// size: each decoding path reads short inside that size.
TEST(KvfDecode, AFileThatShrinksAfterTheOpenGivesFileChangedNeverZeros) {
    // Each case leaves the file a different length after the open. For the uncompressed ones that
    // is 30 whole rows of 48 bytes, so stored row 30 is the first one missing; the last case
    // leaves 10 bytes of a 768-byte map.
    const struct {
        const char* name;
        uint8_t type, descriptor;
        uint64_t keep; // bytes left of the file
    } cases[] = {
        {"uncompressed bottom-up", 2, 0x00, 18 + 30 * 16 * 3},
        {"uncompressed top-down", 2, 0x20, 18 + 30 * 16 * 3},
        {"run-length bottom-up", 10, 0x00, 18 + 100},
        {"run-length top-down", 10, 0x20, 18 + 100},
        {"inside the colour map", 1, 0x00, 18 + 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KvfFixture f;
        f.header.image_type = c.type;
        f.header.width = 16;
        f.header.height = 64;
        f.header.image_descriptor = c.descriptor;
        if (c.type == 1) {
            f.header.color_map_type = 1;
            f.header.color_map_length = 256;
            f.header.color_map_entry_size = 24;
            f.header.pixel_depth = 8;
        }
        Bytes pixels;
        for (unsigned i = 0; i < 16u * 64; ++i) {
            // Neighbouring pixels differ by 7 in each byte, so the rows are not one flat colour.
            const Bytes pixel(c.type == 1 ? 1 : 3, static_cast<uint8_t>(i * 7 + 1));
            pixels.insert(pixels.end(), pixel.begin(), pixel.end());
        }
        f.pixels = c.type == 10 ? run_length_packets(pixels, 3) : pixels;
        FILE* stream = open_bytes(build_kvf(f));
        const int descriptor = fileno(stream);
        for (bool by_rows : {false, true}) {
            SCOPED_TRACE(by_rows ? "by rows" : "whole");
            KvfReader* reader = nullptr;
            ASSERT_EQ(kvf_create(nullptr, &reader), KVF_OK);
            ASSERT_EQ(kvf_open_descriptor(reader, descriptor), KVF_OK);
            // The full size is taken before the cut, because it is needed to restore the file at
            // the end of the pass.
            const uint64_t size = kvf_file_size(reader);
            // The cut must come after the open. Made earlier, the reader would learn the shorter
            // size and this would be an ordinary truncated file, not a changed one.
            ASSERT_EQ(ftruncate(descriptor, static_cast<off_t>(c.keep)), 0);
            Bytes out(16 * 64 * 3, 0xEE);
            KvfStatus status = KVF_OK;
            if (by_rows) {
                status = kvf_decode_start(reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGB);
                // Stops at the first status other than KVF_OK. Row y goes to its own 48 bytes, 16
                // pixels of 3.
                for (size_t y = 0; status == KVF_OK; ++y) {
                    status = kvf_decode_row(reader, out.data() + y * 48, 48);
                }
            } else {
                status = kvf_decode(reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGB, out.data(),
                                    out.size(), nullptr);
            }
            EXPECT_EQ(status, KVF_FILE_CHANGED);
            const KvfFailure failure = kvf_last_failure(reader);
            EXPECT_EQ(failure.status, uint32_t{KVF_FILE_CHANGED});
            EXPECT_GE(failure.offset, 18u);
            if (c.type == 2) {
                // The first stored row read short, at its own offset: the
                // row the cut crosses, or by rows from the top the top row.
                const uint32_t s = by_rows && c.descriptor == 0 ? 63 : 30;
                // Stored row 30 starts at 18 + 1440 = 1458, exactly where the file was cut. Stored
                // row 63, the top of a bottom-up picture, starts at 3042.
                EXPECT_EQ(failure.offset, 18u + s * 48);
                // This counts the stored rows ahead of the failing one, not rows delivered: by
                // rows from a bottom-up file it is 63 although the first call already failed.
                EXPECT_EQ(failure.rows_complete, s);
            } else {
                // Packets and map entries have no fixed place to compare with, so the offset is
                // only held between the header and the cut.
                EXPECT_LE(failure.offset, c.keep);
            }
            kvf_close(reader);
            // Growing the file back fills it with zeros, so the contents are written again as
            // well. The next pass reuses the descriptor, which is why kvf_close must leave it
            // open.
            ASSERT_EQ(ftruncate(descriptor, static_cast<off_t>(size)), 0);
            ASSERT_EQ(pwrite(descriptor, build_kvf(f).data(), size, 0), static_cast<ssize_t>(size));
        }
        std::fclose(stream);
    }
}

// With origin 1 and length 1, index 1 is the only one in the map. Index 7 lies above it and 0
// below, so both sides of the range are tried; each miss gives black and the decoding still
// succeeds.
TEST(KvfDecode, IndicesOutsideTheMapAreCountedInTheWarnings) {
    KvfFixture f;
    f.header.image_type = 1;
    f.header.pixel_depth = 8;
    f.header.width = 3;
    f.header.height = 1;
    f.header.color_map_type = 1;
    f.header.color_map_origin = 1;
    f.header.color_map_length = 1;
    f.header.color_map_entry_size = 24;
    f.color_map = Bytes{3, 2, 1};
    f.pixels = Bytes{1, 7, 0};
    const ReaderOf r(build_kvf(f));
    Bytes pixels(9);
    KvfDecodeWarnings warnings{};
    ASSERT_EQ(kvf_decode(r.reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGB, pixels.data(), pixels.size(),
                         &warnings),
              KVF_OK);
    EXPECT_EQ(pixels, (Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(warnings.index_misses, 2u);
    // Pixel order decides: 7 is met before 0.
    EXPECT_EQ(warnings.first_missed_index, 7u);
    EXPECT_EQ(kvf_decode_warnings(r.reader).index_misses, 2u);
    ASSERT_EQ(kvf_decode_start(r.reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGB), KVF_OK);
    // A start clears the counts of the whole decode before it. The row that follows fills them
    // again from the pixels it reads.
    EXPECT_EQ(kvf_decode_warnings(r.reader).index_misses, 0u);
    ASSERT_EQ(kvf_decode_row(r.reader, pixels.data(), pixels.size()), KVF_OK);
    EXPECT_EQ(kvf_decode_warnings(r.reader).first_missed_index, 7u);
}

// The calls run while the table is being filled, from top to bottom, and the loop only looks at
// their results. The order matters: the row without a start must come before the entry that makes
// one.
TEST(KvfDecode, CallsOutOfOrderAndWrongArgumentsAreRefused) {
    const ReaderOf r(build_kvf(extended_picture()));
    Bytes pixels(24);
    const struct {
        const char* name;
        KvfStatus status;
    } cases[] = {
        {"format 2", kvf_decode(r.reader, KVF_PICTURE_IMAGE, static_cast<KvfPixelFormat>(2),
                                pixels.data(), pixels.size(), nullptr)},
        {"no pixels",
         kvf_decode(r.reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA, nullptr, 24, nullptr)},
        {"short buffer",
         kvf_decode(r.reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA, pixels.data(), 23, nullptr)},
        {"picture 2", kvf_decode(r.reader, static_cast<KvfPicture>(2), KVF_PIXELS_RGBA,
                                 pixels.data(), 24, nullptr)},
        {"row before a start", kvf_decode_row(r.reader, pixels.data(), 12)},
        {"short row", (kvf_decode_start(r.reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA),
                       kvf_decode_row(r.reader, pixels.data(), 11))},
        {"null reader", kvf_decode_start(nullptr, KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA)},
        {"null reader, whole", kvf_decode(nullptr, KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA,
                                          pixels.data(), pixels.size(), nullptr)},
        {"null reader, row", kvf_decode_row(nullptr, pixels.data(), 12)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.status, KVF_INVALID_ARGUMENT) << c.name;

    // A reader that was created but never opened has no file, so a start on it is refused as a
    // wrong argument too.
    KvfReader* unopened = nullptr;
    ASSERT_EQ(kvf_create(nullptr, &unopened), KVF_OK);
    EXPECT_EQ(kvf_decode_start(unopened, KVF_PICTURE_IMAGE, KVF_PIXELS_RGB), KVF_INVALID_ARGUMENT);
    kvf_close(unopened);
}

// Gives default options that allocate through the test's own allocator. The caller keeps that
// allocator and must declare it before the readers, so that it outlives them.
KvfOptions options_with(TestAllocator& allocator) {
    KvfOptions options;
    kvf_options_init(&options);
    const KvfAllocator memory = allocator.memory();
    options.allocator = KvfAllocator{memory.allocate, memory.release, memory.context};
    return options;
}

TEST(KvfDecode, TheReadersLimitsRefuseAGigapixelHeaderAtOnceButNotByRows) {
    // 32768 x 32768 bottom-up run-length pixels in a 100-byte file: whole
    // they pass the byte limit; by rows only where each row starts is held.
    KvfFixture f;
    // 32768 x 32768 is 2^30 pixels, or 3 GiB as RGB. The 82 data bytes hold some 20 runs of 128
    // pixels, not even one row.
    f.header.image_type = 10;
    f.header.width = 32768;
    f.header.height = 32768;
    f.pixels = Bytes(82, 0xFF);
    const Bytes file = build_kvf(f);
    TestAllocator allocator;
    KvfOptions options = options_with(allocator);
    {
        const ReaderOf r(file, &options);
        ASSERT_EQ(kvf_decode_start(r.reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGB), KVF_OK);
        Bytes row(32768 * 3);
        // The top row of a bottom-up file is stored last, so the search for its start runs out of
        // data at once.
        EXPECT_EQ(kvf_decode_row(r.reader, row.data(), row.size()), KVF_TRUNCATED);
        Bytes small(3);
        // The limit is reported although a 3-byte buffer is far too short as well, so the limit is
        // checked before the buffer's size.
        EXPECT_EQ(kvf_decode(r.reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGB, small.data(),
                             small.size(), nullptr),
                  KVF_LIMIT_EXCEEDED);
        // A table made in advance for 32768 rows would reach 64 KiB at 2 bytes a row. Staying
        // below shows that memory follows the data found, not the height claimed in the header.
        EXPECT_LT(allocator.largest, 64u * 1024u);
    }
    // A pixel limit of its own.
    options.limits.max_image_pixels = 1000;
    // One pixel above the limit of 1000. Unlike the byte limit for whole images, this one refuses
    // decoding by rows as well. A new reader is made because the changed options are passed in at
    // creation.
    f.header.width = 1001;
    f.header.height = 1;
    f.header.image_type = 2;
    const ReaderOf r(build_kvf(f), &options);
    EXPECT_EQ(kvf_decode_start(r.reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGB), KVF_LIMIT_EXCEEDED);
    EXPECT_EQ(kvf_last_failure(r.reader).status, uint32_t{KVF_LIMIT_EXCEEDED});
}

TEST(KvfDecode, EachFailedAllocationIsNoMemoryAndCloseLeavesNothing) {
    // From a descriptor: the reader, the decoder, its palette, the map's
    // stored entries, the chunk and the bottom-up picture's row starts.
    const Bytes file = mapped_packets_file(24);
    FILE* stream = open_bytes(file);
    Bytes reference;
    int fail_at = 1;
    // Pass n makes the nth allocation fail, so each allocation on the path gets its turn. The loop
    // ends with the first pass that asks for fewer than n.
    for (;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        TestAllocator allocator;
        allocator.fail_at = fail_at;
        const KvfOptions options = options_with(allocator);
        KvfReader* reader = nullptr;
        KvfStatus status = kvf_create(&options, &reader);
        if (status == KVF_OK) status = kvf_open_descriptor(reader, fileno(stream));
        if (status == KVF_OK) status = kvf_decode_start(reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA);
        Bytes pixels;
        Bytes row(12);
        // A row is kept only when its call succeeded. The condition also skips the loop when an
        // earlier step failed.
        while (status == KVF_OK &&
               (status = kvf_decode_row(reader, row.data(), row.size())) == KVF_OK) {
            pixels.insert(pixels.end(), row.begin(), row.end());
        }
        // Called even if kvf_create failed, in which case reader may still be null; close has to
        // accept that.
        kvf_close(reader);
        EXPECT_EQ(allocator.live, 0);
        // Fewer calls than fail_at means that nothing was made to fail, so this pass must decode
        // to the end.
        if (allocator.calls < fail_at) {
            EXPECT_EQ(status, KVF_END_OF_IMAGE);
            reference = pixels;
            break;
        }
        EXPECT_EQ(status, KVF_NO_MEMORY);
    }
    std::fclose(stream);
    // Each pass before the last one failed, so 6 here means at least five separate allocations
    // were tested. A lower number would mean that the file no longer exercises the path.
    EXPECT_GE(fail_at, 6);
    EXPECT_EQ(reference.size(), 24u);
}

// Runs the built example program on a good file and on a cut one, and checks its exit status,
// output and message.
TEST(KvfDecode, TheExampleWritesTheImageAsABinaryPpm) {
    const std::string folder = make_temp_dir();
    KvfFixture f;
    f.header.image_type = 11;
    f.header.pixel_depth = 8;
    f.header.width = 2;
    f.header.height = 2;
    f.pixels = Bytes{0x81, 9, 0x01, 1, 2}; // bottom row 9 9, top row 1 2
    write_kvf(folder + "/grey.kvf", f);
    const RunResult run =
        run_program(KVF_TO_PPM_PATH, {folder + "/grey.kvf", folder + "/grey.ppm"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The length is given as 11 header bytes and 12 pixel bytes. Each grey is written three times,
    // top row first, though the file stores the bottom row first; \t is the value 9.
    EXPECT_EQ(read_text_file(folder + "/grey.ppm"),
              std::string("P6\n2 2\n255\n\1\1\1\2\2\2\t\t\t\t\t\t", 11 + 12));
    // 20 bytes keep the header and the run packet, so only the bottom row is there and the top one
    // is missing.
    f.file_size = 20;
    write_kvf(folder + "/cut.kvf", f);
    const RunResult cut = run_program(KVF_TO_PPM_PATH, {folder + "/cut.kvf", folder + "/cut.ppm"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "kvf_to_ppm: " + folder +
                           "/cut.kvf: decoding stopped: " + kvf_status_text(KVF_TRUNCATED) + "\n");
    remove_tree(folder);
}

} // namespace
