// kvf::Writer: the same writer in the C++ layer, closing itself.
#include <gtest/gtest.h>

#include <kvf/kvf.hpp>

#include <string>

#include "run_program.h"
#include "writer_support.h"

namespace {

// The file is kept only if finish is called. The dropped writer has received both of its rows, yet
// the destructor at the end of the inner block must leave the folder empty, without even a
// temporary file.
TEST(WriterCppLayer, AWriterMovedAndFinishedWritesItsPathAndOneDroppedLeavesNothing) {
    const std::string folder = make_temp_dir();
    KvfWriteImage image;
    kvf_write_image_init(&image);
    image.width = 2;
    image.height = 2;
    image.image_type = 11;
    image.pixel_depth = 8;
    const Bytes grey = {1, 2, 3, 4};
    {
        kvf::Writer dropped = kvf::Writer::to_path((folder + "/dropped.kvf").c_str());
        ASSERT_TRUE(dropped);
        ASSERT_EQ(dropped.set_image(image), KVF_OK);
        ASSERT_EQ(dropped.write_rows(KVF_PIXELS_GREY, {grey.data(), grey.size()}, 2), KVF_OK);
    }
    EXPECT_EQ(folder_listing(folder), "");

    kvf::Writer first = kvf::Writer::to_path((folder + "/kept.kvf").c_str());
    // After the move the open output belongs to writer, and first is not used again.
    kvf::Writer writer = std::move(first);
    ASSERT_EQ(writer.set_image(image), KVF_OK);
    ASSERT_EQ(writer.set_image_id("grey"), KVF_OK);
    // The image is grey, so RGB rows are refused and the writer names the argument at fault. The
    // refusal does not spoil the writer: the correct rows are accepted right after it and the file
    // is finished as valid.
    EXPECT_EQ(writer.write_rows(KVF_PIXELS_RGB, {grey.data(), grey.size()}, 1),
              KVF_INVALID_ARGUMENT);
    EXPECT_EQ(writer.failed_field(), "pixels");
    ASSERT_EQ(writer.write_rows(KVF_PIXELS_GREY, {grey.data(), grey.size()}, 2), KVF_OK);
    ASSERT_EQ(writer.finish(), KVF_OK);
    const kvf::Reader reader = kvf::Reader::open_path((folder + "/kept.kvf").c_str());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader.image_id(), "grey");
    EXPECT_EQ(reader.verdict(), KVF_VERDICT_VALID);
    remove_tree(folder);
}

} // namespace

namespace {

// The C example: a PPM in, a KVF file with the same pixels and a stamp out;
// a PPM cut short leaves nothing.
TEST(WriterExample, KvfFromPpmWritesThePpmsPixels) {
    const std::string folder = make_temp_dir();
    const uint32_t width = 70, height = 3;
    std::string ppm = "P6\n70 3\n255\n";
    Bytes pixels;
    // Each value fills nine bytes, or three equal pixels, and the 630 bytes run from 0 to 69.
    for (uint32_t i = 0; i < width * height * 3; ++i) pixels.push_back(uint8_t(i / 9));
    ppm.append(pixels.begin(), pixels.end());
    for (const bool whole : {true, false}) {
        const std::string in = folder + "/in.ppm";
        // The cut input gets an output name of its own, so the file made in the first round cannot
        // be mistaken for one left by the failed run.
        const std::string out = folder + (whole ? "/out.kvf" : "/cut.kvf");
        std::FILE* f = std::fopen(in.c_str(), "wb");
        // The second round overwrites the input with the last 5 bytes missing, so the header
        // promises more pixels than follow.
        std::fwrite(ppm.data(), 1, whole ? ppm.size() : ppm.size() - 5, f);
        std::fclose(f);
        const RunResult run = run_program(KVF_FROM_PPM_PATH, {in, out});
        if (!whole) {
            EXPECT_EQ(run.status, 1);
            EXPECT_FALSE(file_exists(out));
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        kvf::Reader reader = kvf::Reader::open_path(out.c_str());
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader.verdict(), KVF_VERDICT_VALID);
        EXPECT_TRUE(reader.stamp_size());
        // Three bytes per pixel, the same size and order as the PPM data, so the two can be
        // compared directly.
        Bytes decoded(pixels.size());
        ASSERT_EQ(reader.decode(KVF_PICTURE_IMAGE, KVF_PIXELS_RGB, {decoded.data(), decoded.size()}),
                  KVF_OK);
        EXPECT_EQ(decoded, pixels);
    }
    remove_tree(folder);
}

} // namespace
