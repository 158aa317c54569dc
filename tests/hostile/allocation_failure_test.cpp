// Each allocation of a whole in-process kvfinfo run made to fail in turn:
// the message comes before the extension report, the report goes on
// without that table's listing, and everything after it is printed as
// usual.  (The
// stamp's row buffer failing inside a minishow run is covered with the
// viewer's own tests.)
#include <string>
#include <vector>

#include "classic/kvfinfo_run.h"
#include "failing_allocator.h"
#include "hostile_support.h"

namespace {

struct AllocationFailure : ::testing::Test {
    std::string folder;
    void SetUp() override { folder = make_temp_dir(); }
    void TearDown() override { remove_tree(folder); }
    std::string run_kvfinfo(const std::string& path, FailingAllocator& allocator) {
        std::string program = "kvfinfo";
        std::string name = path;
        char* argv[] = {&program[0], &name[0], nullptr};
        int status = -1;
        const KvfAllocator failing = failing_kvf_allocator(allocator);
        const std::string out = capture_stdout([&] { status = kvfinfo_main(2, argv, &failing); });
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

TEST_F(AllocationFailure, FailingEachAllocationInTurnLeavesOutOnlyThatTablesListing) {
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

    // Allocation 1 is the colour-correction table, 2 the scan-line table;
    // the run that makes no allocation fail prints the whole report.
    const std::string outcomes[] = {
        head + "Unable to allocate Color Correction Table\n" +
            default_extension_report(color_offset + stamp + scan_offset + scan_listing) + developer,
        head + "Unable to allocate Scan Line Table\n" +
            default_extension_report(color_offset + pattern_color_listing() + stamp + scan_offset) +
            developer,
        head +
            default_extension_report(color_offset + pattern_color_listing() + stamp + scan_offset +
                                     scan_listing) +
            developer,
    };
    for (int n = 1;; ++n) {
        ASSERT_LE(n, 3) << "more allocations than the two tables";
        FailingAllocator allocator;
        allocator.fail_at = n;
        const std::string out = run_kvfinfo(path, allocator);
        EXPECT_EQ(out, outcomes[allocator.fired ? n - 1 : 2]) << "allocation " << n;
        if (!allocator.fired) {
            EXPECT_EQ(n, 3);
            break;
        }
    }
}

} // namespace
