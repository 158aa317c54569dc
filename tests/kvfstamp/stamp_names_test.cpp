// The names of the PNGs kvfstamp and kvfconvert write.
#include "output_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A dot counts as an extension only inside the base name and not at its start: "dir.v2/photo"
// keeps its folder whole, and "./.hidden" keeps its full name before the ending is added.
TEST(StampNames, TheLastExtensionOfTheBaseNameBecomesStampPng) {
    const struct {
        const char* file;
        const char* output;
    } cases[] = {
        {"photo.kvf", "photo-stamp.png"},
        {"photo", "photo-stamp.png"},
        {"dir.v2/photo", "dir.v2/photo-stamp.png"},
        {"dir.v2/photo.tar.kvf", "dir.v2/photo.tar-stamp.png"},
        {"./.hidden", "./.hidden-stamp.png"},
        {"photo.", "photo-stamp.png"},
        {"/abs/x.y/z", "/abs/x.y/z-stamp.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(output_file_name(c.file, "-stamp.png"), c.output) << c.file;
    EXPECT_EQ(output_file_name("dir.v2/photo.kvf", ".png"), "dir.v2/photo.png");
    EXPECT_EQ(name_in_folder("out", "dir.v2/photo-stamp.png"), "out/photo-stamp.png");
    EXPECT_EQ(name_in_folder("out/", "photo-stamp.png"), "out/photo-stamp.png");
    // The root already ends in a slash, so none is added, and the name's own folder "a" is
    // dropped.
    EXPECT_EQ(name_in_folder("/", "a/b.png"), "/b.png");
}

} // namespace
