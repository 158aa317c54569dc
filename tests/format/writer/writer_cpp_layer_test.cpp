// kvf::Writer: the same writer in the C++ layer, closing itself.
#include <gtest/gtest.h>

#include <kvf/kvf.hpp>

#include <string>

#include "run_program.h"
#include "writer_support.h"

namespace {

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
    kvf::Writer writer = std::move(first);
    ASSERT_EQ(writer.set_image(image), KVF_OK);
    ASSERT_EQ(writer.set_image_id("grey"), KVF_OK);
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
