// The run-length packets of a row and the stamps the writer makes.
#include <gtest/gtest.h>

#include <kvf/kvf.h>

#include <cstring>
#include <random>

#include "writer/run_length.h"
#include "writer_support.h"

namespace {

// Unpacks one row's packets, which must give exactly `width` pixels: a
// packet that crosses the row's end, or a run packet of one pixel, fails.
Bytes unpack_row(const uint8_t* packets, size_t length, uint32_t width, unsigned bytes) {
    Bytes row;
    size_t at = 0;
    while (at < length) {
        const uint8_t head = packets[at++];
        // The low seven bits hold the count less one, so a packet covers 1 to 128 pixels, and the
        // high bit marks a run. For example, 0x82 is one pixel repeated 3 times and 0x02 is 3
        // separate pixels.
        const uint32_t count = (head & 0x7Fu) + 1;
        if ((head & 0x80) != 0) {
            EXPECT_GE(count, 2u) << "a run packet of one pixel";
            // A run stores its pixel once, so `at` stays put while the copies are made and then
            // moves past that single pixel.
            for (uint32_t i = 0; i < count; ++i) row.insert(row.end(), packets + at, packets + at + bytes);
            at += bytes;
        } else {
            row.insert(row.end(), packets + at, packets + at + size_t{count} * bytes);
            at += size_t{count} * bytes;
        }
    }
    EXPECT_EQ(at, length);
    EXPECT_EQ(row.size(), size_t{width} * bytes) << "the packets do not end with the row";
    return row;
}

TEST(WriterPackets, RowsComeBackWholeAndNeverPassTheBound) {
    // The fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937 random(5);
    for (unsigned bytes = 1; bytes <= 4; ++bytes) {
        // Most widths sit around multiples of 128, the longest packet, where a run has to be
        // split: 129 leaves one pixel over, 257 leaves one after two full packets.
        for (uint32_t width : {1u, 2u, 3u, 127u, 128u, 129u, 256u, 257u, 1000u}) {
            for (int shape = 0; shape < 6; ++shape) {
                Bytes row(size_t{width} * bytes);
                for (uint32_t x = 0; x < width; ++x) {
                    // All equal, all distinct, runs of 2, of 3, of random
                    // lengths, and two values at random.
                    const uint32_t value = shape == 0   ? 7
                                           : shape == 1 ? x
                                           : shape == 2 ? x / 2
                                           : shape == 3 ? x / 3
                                           : shape == 4 ? x / (1 + random() % 200)
                                                        : random() % 2;
                    for (unsigned k = 0; k < bytes; ++k) {
                        // Spreads the value over the pixel's bytes, low byte first. With 1-byte
                        // pixels only the low 8 bits survive, so the distinct values of shape 1
                        // repeat after 256 pixels, but never side by side.
                        row[size_t{x} * bytes + k] = static_cast<uint8_t>(value >> (8 * k));
                    }
                }
                // The buffer is exactly the promised bound; the returned length is held to it
                // below.
                Bytes packed(run_length_bound(width, bytes));
                const size_t length = pack_run_length(row.data(), width, bytes, packed.data());
                SCOPED_TRACE("bytes " + std::to_string(bytes) + " width " +
                             std::to_string(width) + " shape " + std::to_string(shape));
                EXPECT_LE(length, packed.size());
                EXPECT_EQ(unpack_row(packed.data(), length, width, bytes), row);
                // A row of one value: run packets, but for a last pair of
                // 1-byte pixels, which a raw packet holds as cheaply.
                if (shape == 0 && (bytes > 1 || width % 128 != 2)) {
                    // One packet for each 128 pixels begun, each a head byte and one pixel. For
                    // width 129 and 3-byte pixels that is 2 packets of 4 bytes, 8 in all; the lone
                    // last pixel costs the same 4 bytes as a raw packet.
                    EXPECT_EQ(length, ((width + 127) / 128) * (1 + bytes));
                }
            }
        }
    }
}

// Asks for a stamp by default; a test that wants other flags adds to them or replaces them. Only
// 32-bit pixels declare attribute bits, 8 of them, so that their alpha counts.
KvfWriteImage image_of(uint32_t type, uint32_t depth, uint32_t width, uint32_t height) {
    KvfWriteImage image;
    kvf_write_image_init(&image);
    image.image_type = type;
    image.pixel_depth = depth;
    image.width = width;
    image.height = height;
    image.attribute_bits = depth == 32 ? 8 : 0;
    image.flags = KVF_WRITE_STAMP;
    return image;
}

// A 128 x 2 picture: its left half red, its right half half-transparent
// blue; the stamp is 64 x 1 with the two halves' colours.
TEST(WriterStamp, TrueColourStampsAreTheBoxMeans) {
    Bytes rgba;
    // Each stamp pixel covers a 2 x 2 box. The colours change at x = 64, which is the edge between
    // boxes 31 and 32, so no box mixes red and blue and the means are exact.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 128; ++x) {
            const Bytes p = x < 64 ? Bytes{255, 0, 0, 255} : Bytes{0, 0, 255, 128};
            rgba.insert(rgba.end(), p.begin(), p.end());
        }
    }
    // The corner the file starts from changes how rows and pixels are stored, but the decoded
    // stamp must have red on the left in all four cases.
    for (uint32_t first : {0u, 1u, 2u, 3u}) {
        KvfWriteImage image = image_of(10, 32, 128, 2);
        image.first_pixel = first;
        Bytes file;
        ASSERT_EQ(write_to_memory(image, WriteRecords{}, KVF_PIXELS_RGBA, rgba, file), KVF_OK);
        ReadBack back(file);
        uint32_t w = 0, h = 0;
        ASSERT_EQ(kvf_stamp_size(back.reader, &w, &h), KVF_OK);
        EXPECT_EQ(w, 64u);
        EXPECT_EQ(h, 1u);
        const Bytes stamp = back.decode(KVF_PICTURE_STAMP, KVF_PIXELS_RGBA);
        ASSERT_EQ(stamp.size(), 64u * 4);
        EXPECT_EQ(Bytes(stamp.begin(), stamp.begin() + 4), (Bytes{255, 0, 0, 255}));
        // The blue stays 255 beside alpha 128: the averaged colour does not come back darkened by
        // its transparency.
        EXPECT_EQ(Bytes(stamp.end() - 4, stamp.end()), (Bytes{0, 0, 255, 128}));
        EXPECT_EQ(problem_text(back.reader), "");
    }
}

// A 3 x 100 picture shrinks to a 2 x 64 stamp whose boxes are uneven: in
// whichever order the rows come, and whichever way the file runs, the
// stamp is the library scaler's thumbnail of the picture.
TEST(WriterStamp, TrueColourStampsAreTheScalersThumbnailInEitherRowOrder) {
    // The longer side shrinks from 100 to 64, and 3 x 64 / 100 = 1.92 gives a width of 2. A box is
    // then 1.5 pixels wide and about 1.56 rows high.
    const uint32_t width = 3, height = 100;
    // The same picture twice: three bytes a pixel for the writer, and four, with full alpha, for
    // the scaler's input rows.
    Bytes top_first, rgba;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Bytes p{uint8_t(y * 2), uint8_t(x * 80), uint8_t(y * 7)};
            top_first.insert(top_first.end(), p.begin(), p.end());
            rgba.insert(rgba.end(), p.begin(), p.end());
            rgba.push_back(255);
        }
    }
    KvfScaler* scaler = nullptr;
    ASSERT_EQ(kvf_scaler_create(nullptr, width, height, 2, 64, KVF_PIXELS_RGB, &scaler), KVF_OK);
    Bytes expected(2 * 64 * 3);
    for (uint32_t y = 0; y < height; ++y) {
        // Reset before each push; the scaler replaces it with an output row's number when that row
        // is complete.
        uint32_t finished = KVF_SCALER_NO_ROW;
        ASSERT_EQ(kvf_scaler_push_row(scaler, y, &rgba[y * width * 4], width * 4, &finished),
                  KVF_OK);
        // 100 rows go in and 64 come out, so at least 36 pushes complete nothing.
        if (finished == KVF_SCALER_NO_ROW) continue;
        ASSERT_EQ(kvf_scaler_take_row(scaler, &expected[finished * 2 * 3], 2 * 3), KVF_OK);
    }
    kvf_scaler_destroy(scaler);
    Bytes bottom_first;
    // Testing before decrementing visits 99 down to 0 and stops without the unsigned counter
    // wrapping inside the body.
    for (uint32_t y = height; y-- > 0;) {
        bottom_first.insert(bottom_first.end(), &top_first[y * width * 3],
                            &top_first[(y + 1) * width * 3]);
    }
    // Both values are made uint32_t because a braced list in a range loop needs a single type.
    for (uint32_t first : {uint32_t{KVF_BOTTOM_LEFT}, uint32_t{KVF_TOP_LEFT}}) {
        for (bool stored_order : {false, true}) {
            SCOPED_TRACE("first pixel " + std::to_string(first) + (stored_order ? " stored" : ""));
            KvfWriteImage image = image_of(2, 24, width, height);
            image.first_pixel = first;
            if (stored_order) image.flags |= KVF_WRITE_ROWS_STORED_ORDER;
            // Stored order means the order of the rows in the file. That is bottom first only when
            // the file starts at the bottom left; for a top-left file it equals top first, so one
            // of the four cases needs the reversed rows.
            const bool bottom_up = stored_order && first == KVF_BOTTOM_LEFT;
            Bytes file;
            ASSERT_EQ(write_to_memory(image, WriteRecords{}, KVF_PIXELS_RGB,
                                      bottom_up ? bottom_first : top_first, file),
                      KVF_OK);
            ReadBack back(file);
            uint32_t w = 0, h = 0;
            ASSERT_EQ(kvf_stamp_size(back.reader, &w, &h), KVF_OK);
            EXPECT_EQ(w, 2u);
            EXPECT_EQ(h, 64u);
            // Equality must be exact in all four cases, although the rows reach the writer in
            // opposite orders.
            EXPECT_EQ(back.decode(KVF_PICTURE_STAMP, KVF_PIXELS_RGB), expected);
        }
    }
}

// Indices are never averaged: each stamp pixel is its box's centre pixel.
TEST(WriterStamp, ColourMappedStampsTakeEachBoxsCentrePixel) {
    const uint32_t width = 200, height = 100;
    Bytes indices(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        // Neighbours differ by 7 across and by 3 down, so a pixel taken from one place beside the
        // centre, or a mean, would show.
        for (uint32_t x = 0; x < width; ++x) indices[y * width + x] = uint8_t(x * 7 + y * 3);
    }
    for (bool stored_order : {false, true}) {
        KvfWriteImage image = image_of(9, 8, width, height);
        if (stored_order) image.flags |= KVF_WRITE_ROWS_STORED_ORDER;
        WriteRecords records;
        records.with_map = true;
        records.map_length = 256;
        // The map's entries are all alike because the test compares stored indices and never looks
        // at colours.
        records.map = Bytes(256 * 3, 1);
        Bytes given = indices;
        if (stored_order) {
            for (uint32_t y = 0; y < height; ++y) {
                // The image keeps its default first pixel, so the file runs bottom up and stored
                // order wants the bottom row first.
                std::memcpy(given.data() + y * width, indices.data() + (height - 1 - y) * width, width);
            }
        }
        Bytes file;
        ASSERT_EQ(write_to_memory(image, records, KVF_PIXELS_STORED, given, file), KVF_OK);
        ReadBack back(file);
        // Checked before the stamp: whichever way the rows were given, the image must decode to
        // the same top-first indices.
        ASSERT_EQ(back.decode(KVF_PICTURE_IMAGE, KVF_PIXELS_STORED), indices);
        uint32_t w = 0, h = 0;
        ASSERT_EQ(kvf_stamp_size(back.reader, &w, &h), KVF_OK);
        ASSERT_EQ(w, 64u);
        ASSERT_EQ(h, 32u);
        const Bytes stamp = back.decode(KVF_PICTURE_STAMP, KVF_PIXELS_STORED);
        ASSERT_EQ(stamp.size(), size_t{w} * h);
        for (uint32_t j = 0; j < h; ++j) {
            for (uint32_t i = 0; i < w; ++i) {
                // Boxes split the picture evenly; a box's centre pixel is
                // in its middle (rows counted from the side given first).
                const uint32_t x0 = i * width / w, x1 = (i + 1) * width / w;
                // Uneven boxes make the side counted from matter. Stamp row 1 given top first
                // spans rows 3 to 5, with centre 4. Given bottom first it is box 30, rows 93 to
                // 95, with centre 94, which is row 5 from the top.
                const uint32_t jj = stored_order ? h - 1 - j : j;
                const uint32_t y0 = jj * height / h, y1 = (jj + 1) * height / h;
                uint32_t y = y0 + (y1 - y0) / 2;
                if (stored_order) y = height - 1 - y;
                // For i = 0 the box spans columns 0 to 2, because 200 / 64 rounds down to 3, and
                // its centre is column 1.
                ASSERT_EQ(stamp[j * w + i], indices[y * width + x0 + (x1 - x0) / 2])
                    << "stamp pixel " << i << ", " << j;
            }
        }
    }
}

// Rows given in stored order make the same file as rows given top first.
TEST(WriterStamp, RowsInStoredOrderMakeTheSameFile) {
    const uint32_t width = 3, height = 4;
    Bytes top_first(width * height * 3), stored(width * height * 3);
    for (size_t i = 0; i < top_first.size(); ++i) top_first[i] = uint8_t(i * 11);
    for (uint32_t y = 0; y < height; ++y) {
        // The default image runs bottom up, so its stored order is the top-first picture with the
        // rows reversed.
        std::memcpy(&stored[y * width * 3], &top_first[(height - 1 - y) * width * 3], width * 3);
    }
    KvfWriteImage image = image_of(10, 24, width, height);
    // Assigned, not added, which drops the stamp flag that image_of set: the files are compared
    // without a stamp.
    image.flags = KVF_WRITE_SCAN_LINE_TABLE;
    Bytes a, b;
    ASSERT_EQ(write_to_memory(image, WriteRecords{}, KVF_PIXELS_RGB, top_first, a), KVF_OK);
    image.flags |= KVF_WRITE_ROWS_STORED_ORDER;
    ASSERT_EQ(write_to_memory(image, WriteRecords{}, KVF_PIXELS_RGB, stored, b), KVF_OK);
    // Comparing whole files covers the packets and the scan-line table's offsets as well as the
    // pixels.
    EXPECT_EQ(a, b);
}

} // namespace
