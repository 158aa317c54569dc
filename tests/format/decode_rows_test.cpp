// Rows in the order the file stores them through kvf.h, which row each call
// delivered, and the size of a decoded picture.
#include <gtest/gtest.h>

#include <kvf/kvf.h>

#include <cstdint>
#include <vector>

#include "decode_support.h"
#include "kvf_builder.h"

namespace {

// A 2 x 3 grey image (type 3, or run-length type 11) whose upright rows
// are {10, 11}, {20, 21}, {30, 31}, stored top-down or bottom-up.
KvfFixture grey_rows(bool run_length, bool top_down) {
    KvfFixture f;
    f.header.image_type = run_length ? 11 : 3;
    f.header.pixel_depth = 8;
    f.header.width = 2;
    f.header.height = 3;
    f.header.image_descriptor = top_down ? 0x20 : 0x00;
    const Bytes upright[3] = {{10, 11}, {20, 21}, {30, 31}};
    Bytes pixels;
    for (int k = 0; k < 3; ++k) {
        // In a bottom-up file the bottom row {30, 31} is stored first. Each row gets a packet of
        // its own, so a stored run-length row is always three bytes; the cut-file test relies on
        // that.
        const Bytes& row = upright[top_down ? k : 2 - k];
        if (run_length) pixels.push_back(0x01); // a raw packet of two
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    f.pixels = pixels;
    return f;
}

// Every row through kvf_decode_next_row: the rows in delivery order and
// the y each call gave, ending with the status that ended it.
struct Delivery {
    // ys and rows run in parallel: ys[k] is the upright number reported for rows[k].
    std::vector<uint32_t> ys;
    std::vector<Bytes> rows;
    KvfStatus end;
    uint32_t end_y;
};

// Starts a new decode on each call, so one reader can be passed in repeatedly. It suits only the
// grey_rows pictures, as the row buffer is fixed at two bytes.
Delivery deliver(KvfReader* reader, uint32_t flags) {
    Delivery d{};
    EXPECT_EQ(kvf_decode_start_ex(reader, KVF_PICTURE_IMAGE, KVF_PIXELS_GREY, flags), KVF_OK);
    // Three rows and the closing status take four calls. The bound stops the test from hanging if
    // the end is never reported.
    for (int guard = 0; guard < 10; ++guard) {
        Bytes row(2, 0xEE);
        // No row has this number, so a call that leaves y unwritten shows up in the comparisons,
        // also when the call fails.
        uint32_t y = 0xDEAD;
        const KvfStatus status = kvf_decode_next_row(reader, row.data(), row.size(), &y);
        if (status != KVF_OK) {
            d.end = status;
            d.end_y = y;
            break;
        }
        d.ys.push_back(y);
        d.rows.push_back(row);
    }
    return d;
}

TEST(DecodeRows, StoredOrderGivesTheRowsAsStoredEachWithItsUprightNumber) {
    const Bytes upright[3] = {{10, 11}, {20, 21}, {30, 31}};
    for (bool run_length : {false, true}) {
        for (bool top_down : {false, true}) {
            SCOPED_TRACE(std::string(run_length ? "run-length" : "uncompressed") +
                         (top_down ? " top-down" : " bottom-up"));
            // Both flag values run on this one reader, so the second start must begin again from
            // the first row after the earlier decode reached its end.
            const ReaderOf r(build_kvf(grey_rows(run_length, top_down)));
            const std::vector<uint32_t> stored =
                top_down ? std::vector<uint32_t>{0, 1, 2} : std::vector<uint32_t>{2, 1, 0};
            for (uint32_t flags : {0u, uint32_t{KVF_DECODE_STORED_ORDER}}) {
                SCOPED_TRACE(flags);
                const Delivery d = deliver(r.reader, flags);
                EXPECT_EQ(d.ys, flags != 0 ? stored : (std::vector<uint32_t>{0, 1, 2}));
                ASSERT_EQ(d.rows.size(), 3u);
                // Looks the row up by its reported number, so the right rows with the wrong y fail
                // as well.
                for (size_t k = 0; k < 3; ++k) EXPECT_EQ(d.rows[k], upright[d.ys[k]]) << k;
                EXPECT_EQ(d.end, KVF_END_OF_IMAGE);
                // At the end y equals the height, one past the last row.
                EXPECT_EQ(d.end_y, 3u);
            }
        }
    }
}

TEST(DecodeRows, ABottomUpRunLengthImageInStoredOrderIsNeverHeldWhole) {
    // Upright rows of a bottom-up run-length image need the whole picture
    // decoded first; in stored order only a row is held.
    KvfOptions options;
    kvf_options_init(&options);
    options.limits.max_image_bytes = 4; // less than the 6 decoded bytes
    const ReaderOf r(build_kvf(grey_rows(true, false)), &options);
    // The limit is reported by the start itself, before any row is asked for. The reader stays
    // usable: the stored-order decode below starts on it and needs only two bytes a row.
    EXPECT_EQ(kvf_decode_start(r.reader, KVF_PICTURE_IMAGE, KVF_PIXELS_GREY), KVF_LIMIT_EXCEEDED);
    const Delivery d = deliver(r.reader, KVF_DECODE_STORED_ORDER);
    EXPECT_EQ(d.ys, (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(d.end, KVF_END_OF_IMAGE);
}

TEST(DecodeRows, ACutFileDeliversItsCompleteRowsThenNamesTheRowItCouldNot) {
    for (bool run_length : {false, true}) {
        SCOPED_TRACE(run_length);
        // Bottom-up, so the cut hits upright row 0. The lengths are 18 + 2 * 2 + 1 = 23 bytes
        // uncompressed and 18 + 3 * 2 + 1 = 25 run-length, where the last byte is only the third
        // row's packet byte.
        KvfFixture f = grey_rows(run_length, false);
        // The two rows stored first, and one byte of the third.
        f.file_size = 18 + (run_length ? 3 : 2) * 2 + 1;
        const ReaderOf r(build_kvf(f));
        const Delivery d = deliver(r.reader, KVF_DECODE_STORED_ORDER);
        EXPECT_EQ(d.ys, (std::vector<uint32_t>{2, 1}));
        EXPECT_EQ(d.end, KVF_TRUNCATED);
        EXPECT_EQ(d.end_y, 0u);
        EXPECT_EQ(kvf_last_failure(r.reader).rows_complete, 2u);
        // The failure is given again, with the same row.
        Bytes row(2);
        // Set to a value other than the expected 0, so the repeated failure has to write the row
        // number again.
        uint32_t y = 7;
        EXPECT_EQ(kvf_decode_next_row(r.reader, row.data(), row.size(), &y), KVF_TRUNCATED);
        EXPECT_EQ(y, 0u);
    }
}

TEST(DecodeRows, UnknownFlagsAndCallsWithoutAStartAreRefused) {
    const ReaderOf r(build_kvf(grey_rows(false, false)));
    Bytes row(2);
    uint32_t y = 5;
    // No decode has been started yet, so the call is refused, and y is set to 0 instead of keeping
    // its 5.
    EXPECT_EQ(kvf_decode_next_row(r.reader, row.data(), row.size(), &y), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(y, 0u);
    EXPECT_EQ(kvf_decode_start_ex(r.reader, KVF_PICTURE_IMAGE, KVF_PIXELS_GREY, 0x2u),
              KVF_INVALID_ARGUMENT);
    // A refused start leaves nothing to decode, so rows are still refused afterwards. Here y is
    // null as well, which the last call shows to be allowed.
    EXPECT_EQ(kvf_decode_next_row(r.reader, row.data(), row.size(), nullptr), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(kvf_decode_start_ex(nullptr, KVF_PICTURE_IMAGE, KVF_PIXELS_GREY, 0),
              KVF_INVALID_ARGUMENT);
    ASSERT_EQ(
        kvf_decode_start_ex(r.reader, KVF_PICTURE_IMAGE, KVF_PIXELS_GREY, KVF_DECODE_STORED_ORDER),
        KVF_OK);
    // One byte cannot hold a row of two. Unlike a truncated file, this failure does not stick: the
    // next call, with a large enough buffer, succeeds.
    EXPECT_EQ(kvf_decode_next_row(r.reader, row.data(), 1, &y), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(kvf_decode_next_row(r.reader, row.data(), row.size(), nullptr), KVF_OK);
}

TEST(DecodedSize, CountsEveryFormatAndRefusesWhatASizeCannotHold) {
    // UINT32_MAX squared is just below 2^64, so one channel still fits a 64-bit size while four
    // channels overflow it. A width of 0 is a valid picture of 0 bytes, not an error.
    const struct {
        uint32_t width, height;
        KvfPixelFormat format;
        KvfStatus status;
        uint64_t bytes;
    } cases[] = {
        {3, 2, KVF_PIXELS_GREY, KVF_OK, 6},
        {3, 2, KVF_PIXELS_RGB, KVF_OK, 18},
        {3, 2, KVF_PIXELS_RGBA, KVF_OK, 24},
        {0, 7, KVF_PIXELS_RGBA, KVF_OK, 0},
        {65535, 65535, KVF_PIXELS_RGBA, KVF_OK, uint64_t{65535} * 65535 * 4},
        {UINT32_MAX, UINT32_MAX, KVF_PIXELS_GREY, sizeof(size_t) >= 8 ? KVF_OK : KVF_LIMIT_EXCEEDED,
         sizeof(size_t) >= 8 ? uint64_t{UINT32_MAX} * UINT32_MAX : 0},
        {UINT32_MAX, UINT32_MAX, KVF_PIXELS_RGBA, KVF_LIMIT_EXCEEDED, 0},
        {3, 2, static_cast<KvfPixelFormat>(2), KVF_INVALID_ARGUMENT, 0},
        {3, 2, KVF_PIXELS_STORED, KVF_INVALID_ARGUMENT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.format);
        KvfPictureInfo info{};
        info.width = c.width;
        info.height = c.height;
        // Starts at 99 so that a refused call is seen to write 0 over it.
        size_t bytes = 99;
        EXPECT_EQ(kvf_decoded_size(&info, c.format, &bytes), c.status);
        EXPECT_EQ(bytes, c.bytes);
    }
    size_t bytes = 99;
    EXPECT_EQ(kvf_decoded_size(nullptr, KVF_PIXELS_RGB, &bytes), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(bytes, 0u);
    const KvfPictureInfo info{};
    EXPECT_EQ(kvf_decoded_size(&info, KVF_PIXELS_RGB, nullptr), KVF_INVALID_ARGUMENT);
}

} // namespace
