// The picture writers' own rules: the PNG settings chosen from the first
// rows, BigTIFF past 4 GiB, and every format's failed write named with its
// cause.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "netpbm_writer.h"
#include "stamp_png.h"
#ifdef KVF_HAVE_TIFF
#include "tiff_writer.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// The picture borrows the bytes of `pixels`, so the vector must outlive it; the fields not set
// here are zero.
StampPicture rgb_picture(const Bytes& pixels, uint32_t width, uint32_t height) {
    StampPicture picture{};
    picture.width = width;
    picture.height = height;
    picture.channels = 3;
    picture.pixels = pixels.data();
    return picture;
}

TEST(PngCompression, AFlatDrawingKeepsLibpngsChoiceAndAGrainyPictureTakesTheFastSettings) {
    const uint32_t width = 64, height = 16;
    Bytes flat(size_t{width} * height * 3, 200);
    Bytes grainy(flat.size());
    uint32_t noise = 1;
    for (uint8_t& b : grainy) {
        // A fixed start value makes the noise the same on each run. The unsigned product wraps by
        // definition, and the byte is taken from bits 16 to 23, which vary more than the lowest
        // bits do.
        noise = noise * 1103515245u + 12345u;
        b = static_cast<uint8_t>(noise >> 16);
    }
    PngCompression c = png_compression(rgb_picture(flat, width, height), flat.data(), height);
    EXPECT_EQ(c.level, 6);
    EXPECT_EQ(c.filters, PNG_ALL_FILTERS);
    c = png_compression(rgb_picture(grainy, width, height), grainy.data(), height);
    EXPECT_EQ(c.level, 3);
    EXPECT_EQ(c.filters, PNG_FILTER_UP);
    // One row says nothing: the fast settings.
    c = png_compression(rgb_picture(flat, width, 1), flat.data(), 1);
    EXPECT_EQ(c.level, 3);
    // A given level keeps the filter chosen.
    StampPicture given = rgb_picture(flat, width, height);
    // Without this flag the level would be the chosen one, 6 for this flat picture; 0 shows that a
    // given level of zero is not taken for "none given".
    given.level_given = true;
    given.level = 0;
    c = png_compression(given, flat.data(), height);
    EXPECT_EQ(c.level, 0);
    EXPECT_EQ(c.filters, PNG_ALL_FILTERS);
}

struct Rows {
    Bytes row;
};

// Hands out the same row at each call, so `row` must have space for 900 bytes with the 300 x 3 row
// used below.
bool next_row(void* context, uint8_t* row) {
    const Rows* rows = static_cast<const Rows*>(context);
    std::copy(rows->row.begin(), rows->row.end(), row);
    return true;
}

TEST(PictureWriters, AFullDeviceIsNamedByEveryWriter) {
    // This device opens normally and fails when data reaches it, so with a buffered stream the
    // error may first show at a flush.
    FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    Rows rows{Bytes(300 * 3, 9)};
    const PictureRowSource source{&rows, next_row};
    NetpbmPicture netpbm{300, 300, 3, NetpbmForm::pam, false, &source};
    PictureWriteError error{};
    EXPECT_FALSE(write_netpbm_stream(full, netpbm, error));
    EXPECT_EQ(error.system_error, ENOSPC);
#ifdef KVF_HAVE_TIFF
    TiffPicture tiff{};
    tiff.width = 300;
    tiff.height = 300;
    tiff.channels = 3;
    tiff.rows = &source;
    // Cleared so that the ENOSPC left by the Netpbm writer cannot satisfy the check on the TIFF
    // writer.
    error = PictureWriteError{};
    EXPECT_FALSE(write_tiff_stream(full, tiff, error));
    EXPECT_EQ(error.system_error, ENOSPC);
#endif
    std::fclose(full);
}

#ifdef KVF_HAVE_TIFF
TEST(TiffWriter, BigTiffOnlyWhenTheFileMayPassFourGiB) {
    TiffPicture picture{};
    picture.width = 4096;
    picture.height = 4096;
    picture.channels = 4;
    EXPECT_FALSE(tiff_needs_big_offsets(picture));
    picture.width = picture.height = 32768; // exactly 4 GiB of samples
    EXPECT_TRUE(tiff_needs_big_offsets(picture));
    // 32000 x 32000 x 4 is 4,096,000,000 bytes, about 199 million below 4 GiB, which leaves space
    // for data that Deflate makes longer.
    picture.width = picture.height = 32000; // 3.8 GiB and Deflate's worst
    picture.channels = 4;
    EXPECT_FALSE(tiff_needs_big_offsets(picture));
    // The largest grey image: 128 KiB under 4 GiB of samples, too close.
    picture.width = picture.height = 65535;
    picture.channels = 1;
    EXPECT_TRUE(tiff_needs_big_offsets(picture));
    // Half the height gives 65535 x 32768 = 2,147,450,880 bytes, far from the limit again.
    picture.height = 32768;
    EXPECT_FALSE(tiff_needs_big_offsets(picture));
}
#endif

} // namespace
