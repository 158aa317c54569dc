// Files of 3 GB and more (sparse: no disk space) through both built
// programs: the footer at the end of the file is found, the size check
// compares the rule's 32-bit value with the real 64-bit size, and an
// offset with bit 31 set still fails its seek with the message.
#include <fcntl.h>
#include <unistd.h>

#include "hostile_support.h"

namespace {

constexpr uint64_t gigabyte = uint64_t{1} << 30;

struct Piece {
    uint64_t offset;
    Bytes bytes;
};

void write_sparse(const std::string& path, uint64_t size, const std::vector<Piece>& pieces) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    for (const Piece& piece : pieces) {
        ASSERT_EQ(
            pwrite(fd, piece.bytes.data(), piece.bytes.size(), static_cast<off_t>(piece.offset)),
            static_cast<ssize_t>(piece.bytes.size()));
    }
    close(fd);
}

// The hostile header and ID, as the first 25 bytes of a file.
Bytes plain_start() {
    KvfFixture plain;
    plain.header = hostile_header();
    plain.image_id = hostile_id();
    Bytes bytes = build_kvf(plain);
    bytes.resize(18 + 7);
    return bytes;
}

// The default extension area (495 bytes) and a footer pointing at it.
Bytes extension_area() {
    KvfLayout layout;
    const Bytes small = build_kvf(hostile_extended(), &layout);
    return Bytes(small.begin() + layout.extension_offset, small.begin() + layout.footer_offset);
}

Bytes footer(uint32_t extension_offset, uint32_t developer_offset) {
    Bytes bytes;
    put_long(bytes, extension_offset);
    put_long(bytes, developer_offset);
    put_text(bytes, "QUINTOVARE-XFILE.", 18);
    return bytes;
}

} // namespace

TEST(LargeFiles, PlainFilesOfThreeGigabytesAndMoreAreProbedAndTheirSizeChecked) {
    HostileRun runner = runner_in_new_folder();
    // 4 GB + 37 would pass the check if the size were cut to 32 bits.
    for (uint64_t size : {3 * gigabyte, (uint64_t{1} << 32) + hostile_plain_size, 5 * gigabyte}) {
        write_sparse(runner.folder + "/big.kvf", size, {{0, plain_start()}});
        const RunResult result = runner.kvfinfo({"big.kvf"});
        expect_normal_end(result, std::to_string(size));
        EXPECT_EQ(result.out,
                  kvfinfo_banner + "KVF File: big.kvf\n" + hostile_header_report + wrong_plain_size)
            << size;
    }
    remove_tree(runner.folder);
}

TEST(LargeFiles, AnExtendedFileOfThreeGigabytesIsReportedAndShownFromItsFooter) {
    HostileRun runner = runner_in_new_folder();
    const uint64_t size = 3 * gigabyte;
    Bytes developer;
    put_word(developer, 4);
    write_sparse(runner.folder + "/big.kvf", size,
                 {{0, plain_start()},
                  {0x100, extension_area()},
                  {0x400, developer},
                  {size - 26, footer(0x100, 0x400)}});
    const std::string head = "KVF File: big.kvf\n" + hostile_header_report;
    RunResult result = runner.kvfinfo({"big.kvf"});
    expect_normal_end(result, "kvfinfo");
    EXPECT_EQ(result.out,
              kvfinfo_banner + head + default_extension_report("") +
                  "Developer Area Specified:\nDeveloper Directory contains 4 Entries\n");
    result = runner.minishow({"big.kvf"});
    expect_normal_end(result, "minishow");
    EXPECT_EQ(result.out, minishow_banner + "Image File: big.kvf\n" + no_stamp);

    // An area beyond 2 GB lies inside this file, but its offset has bit 31
    // set: its seek fails as in any other file.
    write_sparse(
        runner.folder + "/big.kvf", size,
        {{0, plain_start()}, {0x80000100u, extension_area()}, {size - 26, footer(0x80000100u, 0)}});
    result = runner.kvfinfo({"big.kvf"});
    expect_normal_end(result, "kvfinfo, bit 31");
    EXPECT_EQ(result.out,
              kvfinfo_banner + head + "Error seeking to Extended KVF Area, offset = 0x80000100\n");
    remove_tree(runner.folder);
}
