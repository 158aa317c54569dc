// --from-image: thumbnails of uncompressed and run-length images for files
// without a stamp, the box filter against a plain model, refused image types, and
// memory that stays bounded on huge files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kvf_builder.h"
#include "run_program.h"
#include "stamp_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test has a fresh folder that is also the program's working directory, so inputs, PNGs and
// messages can use bare names.
class KvfstampFromImage : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_dir(); }
    void TearDown() override { remove_tree(folder); }
    std::string path(const std::string& name) const { return folder + "/" + name; }

    RunResult run(const std::vector<std::string>& arguments) {
        RunOptions options;
        options.working_directory = folder;
        return run_program(KVFSTAMP_PATH, arguments, options);
    }
    std::string folder;
};

// A plain type 2 image of 24-bit pixels: colour of upright pixel (x, y).
KvfFixture image_file(uint16_t width, uint16_t height, uint8_t descriptor,
                      uint8_t (*value)(unsigned x, unsigned y, unsigned channel)) {
    // The values are described as the picture stands upright and are written in the order the
    // descriptor asks for. A correct reader therefore gives the same upright picture for each
    // orientation.
    KvfFixture f;
    f.header.width = width;
    f.header.height = height;
    f.header.image_descriptor = descriptor;
    Bytes pixels;
    for (unsigned k = 0; k < height; ++k) {
        // k counts stored rows and y upright ones. Without bit 0x20 the bottom row comes first:
        // for height 3, k = 0 stores y = 2.
        const unsigned y = (descriptor & 0x20) != 0 ? k : height - 1 - k;
        for (unsigned i = 0; i < width; ++i) {
            // With bit 0x10 each row is stored from the right: for width 5, i = 0 stores x = 4.
            const unsigned x = (descriptor & 0x10) != 0 ? width - 1 - i : i;
            for (unsigned c : {2u, 1u, 0u}) pixels.push_back(value(x, y, c)); // B, G, R
        }
    }
    f.pixels = pixels;
    return f;
}

uint8_t pattern(unsigned x, unsigned y, unsigned channel) {
    // Different factors for column, row and channel make a swapped axis or channel show: a step
    // right adds 7, a step down 13, the next channel 50. Pixel (4, 2) of channel 2 gives 28 + 26 +
    // 100 = 154. Larger sums wrap at 256.
    return static_cast<uint8_t>((x * 7 + y * 13 + channel * 50) & 0xFF);
}

TEST_F(KvfstampFromImage, ASmallImageIsCopiedUprightInEachOrientation) {
    for (uint8_t descriptor : {0x00, 0x10, 0x20, 0x30}) {
        SCOPED_TRACE(int(descriptor));
        // The picture is small enough to be kept at its size, and its sides differ, so a
        // transposed result would fail on the dimensions alone.
        write_kvf(path("plain.kvf"), image_file(5, 3, descriptor, pattern));
        const RunResult result = run({"--from-image", "plain.kvf"});
        ASSERT_EQ(result.status, 0) << result.err;
        const DecodedPng png = decode_png_file(path("plain-stamp.png"));
        ASSERT_EQ(png.width, 5u);
        ASSERT_EQ(png.height, 3u);
        ASSERT_EQ(png.channels, 3u);
        for (unsigned y = 0; y < 3; ++y) {
            for (unsigned x = 0; x < 5; ++x) {
                EXPECT_EQ(png_pixel(png, x, y),
                          (Bytes{pattern(x, y, 0), pattern(x, y, 1), pattern(x, y, 2)}))
                    << x << "," << y;
            }
        }
    }
}

TEST_F(KvfstampFromImage, ALargeImageShrinksToTheMeanOfEachBox) {
    // 200 x 90 gives 64 x 29: boxes of 3 or 4 columns and 3 or 4 rows.
    write_kvf(path("big.kvf"), image_file(200, 90, 0x00, pattern));
    ASSERT_EQ(run({"--from-image", "big.kvf"}).status, 0);
    const DecodedPng png = decode_png_file(path("big-stamp.png"));
    ASSERT_EQ(png.width, 64u);
    // The height follows the picture's proportions, rounded to the nearest row: 90 * 64 / 200 =
    // 28.8 gives 29.
    ASSERT_EQ(png.height, 29u);
    // Model: box X covers columns floor(X * 200 / 64) up to the next one's.
    for (unsigned y = 0; y < 29; ++y) {
        for (unsigned x = 0; x < 64; ++x) {
            Bytes expected;
            for (unsigned c = 0; c < 3; ++c) {
                unsigned sum = 0, n = 0;
                // Box rows follow the same rule as columns: y = 0 covers rows 0 to 2, and y = 9
                // covers 27 to 30, since 810 / 29 gives 27 and 900 / 29 gives 31.
                for (unsigned sy = y * 90 / 29; sy < (y + 1) * 90 / 29; ++sy) {
                    // Each box ends where the next begins, so no column is skipped or counted
                    // twice. x = 0 covers columns 0 to 2; x = 7 covers 21 to 24, because 1400 / 64
                    // gives 21 and 1600 / 64 gives 25.
                    for (unsigned sx = x * 200 / 64; sx < (x + 1) * 200 / 64; ++sx) {
                        sum += pattern(sx, sy, c);
                        ++n;
                    }
                }
                // Adding half the count before dividing rounds to the nearest value: for nine
                // pixels a sum of 40 gives 4 and a sum of 41 gives 5.
                expected.push_back(static_cast<uint8_t>((sum + n / 2) / n));
            }
            // An assertion, so the first wrong pixel ends the test instead of reporting up to 1856
            // of them.
            ASSERT_EQ(png_pixel(png, x, y), expected) << x << "," << y;
        }
    }
}

// Columns of five and rows of three alike: runs for the packets.
uint8_t blocks(unsigned x, unsigned y, unsigned channel) {
    // The integer divisions make the value constant across each block: columns 0 to 4 share one
    // value and column 5 starts the next, 7 higher.
    return static_cast<uint8_t>(((x / 5) * 7 + (y / 3) * 13 + channel * 50) & 0xFF);
}

TEST_F(KvfstampFromImage, RunLengthImagesGiveTheThumbnailsOfTheirUncompressedPictures) {
    for (uint8_t descriptor : {0x00, 0x10, 0x20, 0x30}) {
        SCOPED_TRACE(int(descriptor));
        // At width 5 a row is one run of equal pixels; at 200 it is forty runs.
        for (uint16_t width : {5, 200}) {
            KvfFixture f = image_file(width, 90, descriptor, blocks);
            write_kvf(path("plain.kvf"), f);
            // A copy, since f.pixels is about to be overwritten by the packets, while the cut
            // below needs the plain bytes again.
            const Bytes stored = *f.pixels;
            f.header.image_type = 10;
            f.pixels = run_length_packets(stored, 3);
            write_kvf(path("packed.kvf"), f);
            ASSERT_EQ(run({"--from-image", "plain.kvf", "packed.kvf"}).status, 0);
            // The two PNGs must agree byte for byte, so the way the image was stored may leave no
            // trace in the output.
            EXPECT_EQ(read_bytes(path("plain-stamp.png")), read_bytes(path("packed-stamp.png")));

            // Cut two bytes into stored row 40, whose packets start anew.
            const size_t split = size_t{width} * 3 * 40;
            // The first forty rows are packed apart from the rest, so no packet crosses into row
            // 40. Their packed length is then exactly where that row begins, and it has to be
            // noted before the rest is appended.
            Bytes packets = run_length_packets(Bytes(stored.begin(), stored.begin() + split), 3);
            const size_t complete = packets.size();
            const Bytes rest = run_length_packets(Bytes(stored.begin() + split, stored.end()), 3);
            packets.insert(packets.end(), rest.begin(), rest.end());
            f.pixels = packets;
            // The 18 header bytes, forty whole rows and two bytes more. Two bytes cannot hold even
            // one 3-byte pixel, so row 40 stays incomplete and the message counts 40 of 90.
            f.file_size = 18 + complete + 2;
            write_kvf(path("cut.kvf"), f);
            const RunResult cut = run({"--from-image", "cut.kvf"});
            EXPECT_EQ(cut.status, 1);
            EXPECT_EQ(cut.err, "kvfstamp: cut.kvf: the image data runs past the end of the file "
                               "(40 of 90 rows complete)\n");
        }
    }

    // A run-length file's stamp is stored uncompressed, and taken first.
    KvfFixture stamped = stamp_fixture(24, 0x20, 2, 1, {1, 2, 3, 4, 5, 6});
    stamped.header.image_type = 10;
    // The image data is made of other values than the stamp's 1 to 6, so the colours checked below
    // can only come from the stamp. They are stored B, G, R: 1, 2, 3 reads back as 3, 2, 1.
    stamped.pixels = Bytes{0xFF, 9, 9, 9};
    write_kvf(path("stamped.kvf"), stamped);
    ASSERT_EQ(run({"--from-image", "stamped.kvf"}).status, 0);
    const DecodedPng stamp = decode_png_file(path("stamped-stamp.png"));
    ASSERT_EQ(stamp.width, 2u);
    EXPECT_EQ(png_pixel(stamp, 0, 0), (Bytes{3, 2, 1}));
    EXPECT_EQ(png_pixel(stamp, 1, 0), (Bytes{6, 5, 4}));
}

TEST_F(KvfstampFromImage, ColourMappedAndGreyImagesUseTheSameRules) {
    const std::string samples = SAMPLES_DIR;
    // The sample lies outside the test's folder, and without -d its PNG would be written beside
    // it.
    const RunResult result = run({"--from-image", "-d", folder, samples + "/colormapped.kvf"});
    ASSERT_EQ(result.status, 0) << result.err;
    const DecodedPng png = decode_png_file(path("colormapped-stamp.png"));
    ASSERT_EQ(png.width, 64u);
    ASSERT_EQ(png.height, 48u);
    // Column x holds grey level 2x; a box of two columns averages to 4X + 1.
    EXPECT_EQ(png_pixel(png, 0, 0), (Bytes{1, 1, 1}));
    // Box 10 covers columns 20 and 21, whose levels 40 and 42 average to 41.
    EXPECT_EQ(png_pixel(png, 10, 30), (Bytes{41, 41, 41}));

    // An extended file with a stamp still gives its stamp.
    write_kvf(path("both.kvf"), stamp_fixture(8, 0, 1, 1, {77}));
    ASSERT_EQ(run({"--from-image", "both.kvf"}).status, 0);
    const DecodedPng stamp = decode_png_file(path("both-stamp.png"));
    EXPECT_EQ(stamp.width, 1u);
    EXPECT_EQ(png_pixel(stamp, 0, 0), (Bytes{77})); // a grey stamp: a grey PNG

    // An empty stamp gives way to the image (4 x 3 of the default fixture,
    // grey at depth 8).
    KvfFixture empty = stamp_fixture(8, 0, 0, 0, {});
    // Type 3 makes the image itself grey, which fits depth 8. The PNG's width of 4 is the image's,
    // since the stamp has none.
    empty.header.image_type = 3;
    write_kvf(path("empty.kvf"), empty);
    ASSERT_EQ(run({"--from-image", "empty.kvf"}).status, 0);
    EXPECT_EQ(decode_png_file(path("empty-stamp.png")).width, 4u);
}

TEST_F(KvfstampFromImage, ImagesThatGiveNoThumbnailAreRefusedByName) {
    const struct {
        const char* name;
        uint8_t type;
        uint16_t width, height;
        // Length to which the file is cut; left empty, the file stays whole. The "cut" row keeps
        // 18 + 24 + 5 = 47 bytes: the header, two rows of 12 bytes and part of a third, hence 2 of
        // 3 rows complete.
        std::optional<size_t> cut;
        const char* message;
        // Last and with a default, so that only the interleaved row has to give it.
        uint8_t descriptor = 0;
    } cases[] = {
        {"four passes",
         33,
         4,
         3,
         {},
         "no postage stamp, and image type 33 (compressed, colour-mapped, four passes) cannot be "
         "decoded: a thumbnail is made only from types 1, 2, 3, 9, 10 and 11"},
        {"no image",
         0,
         4,
         3,
         {},
         "no postage stamp, and image type 0 (no image data) cannot be decoded: a thumbnail is "
         "made only from types 1, 2, 3, 9, 10 and 11"},
        {"empty", 2, 0, 3, {}, "no postage stamp, and the image is empty (0 x 3)"},
        {"cut", 2, 4, 3, size_t{18 + 12 * 2 + 5},
         "the image data runs past the end of the file (2 of 3 rows complete)"},
        {"header cut", 2, 4, 3, size_t{10},
         "no postage stamp, and the file is shorter than a KVF header"},
        {"interleaved",
         2,
         4,
         3,
         {},
         "no postage stamp, and image type 2 (uncompressed, true colour) with interleaved rows "
         "cannot be decoded",
         0x40},
        {"grey at 24 bits", 3, 4, 3, {}, "unsupported pixel depth 24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KvfFixture f;
        f.header.image_type = c.type;
        f.header.width = c.width;
        f.header.height = c.height;
        f.header.image_descriptor = c.descriptor;
        f.file_size = c.cut;
        write_kvf(path("case.kvf"), f);
        const RunResult result = run({"--from-image", "case.kvf"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, std::string("kvfstamp: case.kvf: ") + c.message + "\n");
        EXPECT_FALSE(file_exists(path("case-stamp.png")));
    }
}

// A sparse file of `size` bytes holding `head` at 0 and `tail` at the end.
void write_sparse(const std::string& name, const Bytes& head, uint64_t size, const Bytes& tail) {
    // The assertions return from this helper only, so a caller goes on after a failure here.
    // `size` must be at least the lengths of head and tail together, or the truncation would cut
    // into the head.
    const int fd = open(name.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    // Extending the file this way leaves a hole that reads as zeros and takes little or no disk
    // space. Writing the tail after it brings the file to exactly `size` bytes.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size - tail.size())), 0);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
              static_cast<ssize_t>(tail.size()));
    close(fd);
}

TEST_F(KvfstampFromImage, MemoryStaysBoundedOnHugeFiles) {
    // A 6 GB extended file: stamp and extension area at its start, the
    // footer at its end.
    KvfFixture f = stamp_fixture(32, 0x20, 255, 255, {});
    KvfLayout layout;
    Bytes bytes = build_kvf(f, &layout);
    // The footer is the last 26 bytes. It can move to the far end unchanged because the offsets it
    // holds count from the start of the file.
    const Bytes footer(bytes.end() - 26, bytes.end());
    bytes.resize(bytes.size() - 26);
    // 6 GB does not fit in 32 bits, so a file size kept in a 32-bit variable would fail here. The
    // ull suffix is needed for the same reason: the shift would overflow an int.
    write_sparse(path("huge.kvf"), bytes, 6ull << 30, footer);
    SpawnResult result = spawn_kvfstamp({"huge.kvf"}, ChildOutput::null_device, folder);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(decode_png_file(path("huge-stamp.png")).width, 255u);
    // The peak memory of this run serves as the base for the next. Its stamp is as large as
    // one-byte sizes allow, 255 x 255 pixels or about 260 kB.
    const long stamp_rss = result.max_rss_kb;

    // A plain 2048 x 2048 32-bit image (16 MB, sparse): one row at a time.
    KvfFixture image;
    image.header.width = 2048;
    image.header.height = 2048;
    image.header.pixel_depth = 32;
    // No pixels are built in memory; the hole in the sparse file supplies them as zeros.
    image.pixels = Bytes();
    Bytes header = build_kvf(image);
    // 2048 * 2048 * 4 bytes is exactly 16 << 20. The single tail byte is the last of the image.
    write_sparse(path("image.kvf"), header, header.size() + (16ull << 20), {0});
    result = spawn_kvfstamp({"--from-image", "image.kvf"}, ChildOutput::null_device, folder);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(decode_png_file(path("image-stamp.png")).width, 64u);
    // The allowance over the first run is 8 MB, half the size of the image, so reading the whole
    // image into memory would exceed it. Comparing two runs cancels out what the program needs in
    // any case.
    EXPECT_LT(result.max_rss_kb, stamp_rss + 8 * 1024) << "kB, against " << stamp_rss;
}

} // namespace
