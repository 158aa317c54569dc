// Files of 3 GB and 5 GB (sparse: they take no disk space): the size is
// 64-bit, the footer at the end is found, offsets with bit 31 set lie
// inside the file and are read, and the size rule's 32-bit value is
// compared with the real size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core_reading.h"
#include "kvf_builder.h"
#include "run_program.h"

namespace {

constexpr uint64_t gigabyte = uint64_t{1} << 30;

// A sparse file of `size` bytes: a plain header at 0, a footer at the end
// whose extension area lies at `extension_offset`, a developer count at
// 0x40.
std::string write_large(const std::string& folder, uint64_t size, uint32_t extension_offset) {
    const std::string path = folder + "/large.kvf";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    const std::vector<uint8_t> plain = build_kvf(KvfFixture{});
    EXPECT_EQ(pwrite(fd, plain.data(), header_bytes, 0), 18);
    std::vector<uint8_t> developer;
    put_word(developer, 9);
    EXPECT_EQ(pwrite(fd, developer.data(), 2, 0x40), 2);

    KvfFixture fixture = extended_fixture();
    fixture.extension->author_name = "far away";
    std::vector<uint8_t> area;
    KvfLayout layout;
    const std::vector<uint8_t> small = build_kvf(fixture, &layout);
    area.assign(small.begin() + layout.extension_offset, small.begin() + layout.footer_offset);
    EXPECT_EQ(pwrite(fd, area.data(), area.size(), extension_offset),
              static_cast<ssize_t>(area.size()));

    std::vector<uint8_t> footer;
    put_long(footer, extension_offset);
    put_long(footer, 0x40);
    put_text(footer, "QUINTOVARE-XFILE.", 18);
    EXPECT_EQ(pwrite(fd, footer.data(), footer.size(), static_cast<off_t>(size - 26)), 26);
    close(fd);
    return path;
}

} // namespace

TEST(CoreLargeFile, FilesOfThreeAndFiveGigabytesHaveTheirFooterFoundAndTheirAreasRead) {
    struct Case {
        uint64_t size;
        uint32_t extension_offset;
    };
    const Case cases[] = {
        {3 * gigabyte, 0x80000100u}, // bit 31 set, inside the file
        {5 * gigabyte, 0xfffff000u},
        {5 * gigabyte, 0x1000u},
    };
    const std::string folder = make_temp_dir();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, area at " +
                     std::to_string(c.extension_offset));
        const std::string path = write_large(folder, c.size, c.extension_offset);
        uint64_t size = 0;
        std::string name = path;
        ASSERT_EQ(find_by_name(lookup_file_name, name, size).status, KVF_OK);
        EXPECT_EQ(size, c.size);
        int fd = -1;
        ASSERT_EQ(open_file(path, fd).status, KVF_OK);
        FILE* stream = std::fopen(path.c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        FileSource sources[2];
        ASSERT_EQ(source_from_descriptor(sources[0], fd).status, KVF_OK);
        ASSERT_EQ(source_from_stream(sources[1], stream).status, KVF_OK);
        for (const FileSource& source : sources) {
            EXPECT_EQ(source.size, c.size);
            CoreReading r;
            read_everything(source, {}, &r);
            EXPECT_TRUE(r.extended);
            EXPECT_EQ(r.footer.offset, c.size - 26);
            EXPECT_EQ(r.extension.status, KVF_OK);
            EXPECT_STREQ(r.info.extension.author_name, "far away");
            EXPECT_EQ(r.developer_entries, 9);
            // The rule's value is 32-bit; the file is far longer.
            EXPECT_EQ(kvf_uncompressed_file_size(&r.info.header), 18u + 4 * 3 * 3);
        }
        std::fclose(stream);
        close(fd);
        unlink(path.c_str());
    }
    remove_tree(folder);
}
