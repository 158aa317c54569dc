// A failed table allocation inside a whole in-process kvfinfo run: the
// message comes before the extension report, the report goes on without
// that table's listing, and everything after it is printed as usual.  (The
// stamp's row buffer failing inside a minishow run is covered with the
// viewer's own tests.)
#include <string>
#include <vector>

#include "dump/kvfinfo_run.h"
#include "format/allocation.h"
#include "hostile_support.h"

namespace {

struct AllocationFailure : ::testing::Test {
    std::string folder;
    void SetUp() override { folder = make_temp_dir(); }
    void TearDown() override {
        fail_allocation_after(0);
        remove_tree(folder);
    }
    std::string run_kvfinfo(const std::string& path) {
        std::string program = "kvfinfo";
        std::string name = path;
        char* argv[] = {&program[0], &name[0], nullptr};
        int status = -1;
        const std::string out = capture_stdout([&] { status = kvfinfo_main(2, argv); });
        EXPECT_EQ(status, 0);
        return out;
    }
};

// The builder's pattern table: word w holds w * 257 + 3.
std::string pattern_color_listing() {
    std::string text = "Color Correction Table:\n";
    for (unsigned i = 0; i < 256; ++i) {
        unsigned word[4];
        for (unsigned k = 0; k < 4; ++k) word[k] = ((4 * i + k) * 257u + 3u) & 0xffffu;
        text += color_entry_line(i, word[0], word[1], word[2], word[3]);
    }
    return text;
}

TEST_F(AllocationFailure, EachTableThatCannotBeAllocatedIsReportedAndOnlyItsListingIsLeftOut) {
    KvfLayout layout;
    const std::string path = folder + "/full.kvf";
    write_kvf(path, hostile_full(), &layout);
    // Image rows start after the header and the ID, 4 bytes a row.
    const std::string scan_listing =
        "Scan Line Table:\n" + scan_line(0, 25) + scan_line(1, 29) + scan_line(2, 33);
    const std::string head = kvfinfo_banner + "KVF File: " + path + "\n" + hostile_header_report;
    const std::string color_offset = color_offset_line(layout.color_correction_offset);
    const std::string stamp = stamp_lines(layout.postage_stamp_offset, "  2,   2");
    const std::string scan_offset = scan_offset_line(layout.scan_line_offset);
    const std::string developer =
        "Developer Area Specified:\nDeveloper Directory contains 2 Entries\n";

    struct Case {
        const char* what;
        int failing; // the allocation that fails: 1 the colour table, 2 the scan lines
        std::string out;
    };
    const Case cases[] = {
        {"nothing fails", 0,
         head + default_extension_report(color_offset + pattern_color_listing() + stamp +
                                         scan_offset + scan_listing) +
             developer},
        {"colour-correction table", 1,
         head + "Unable to allocate Color Correction Table\n" +
             default_extension_report(color_offset + stamp + scan_offset + scan_listing) +
             developer},
        {"scan-line table", 2,
         head + "Unable to allocate Scan Line Table\n" +
             default_extension_report(color_offset + pattern_color_listing() + stamp +
                                      scan_offset) +
             developer},
    };
    for (const Case& c : cases) {
        fail_allocation_after(c.failing);
        EXPECT_EQ(run_kvfinfo(path), c.out) << c.what;
        fail_allocation_after(0);
    }
}

} // namespace
