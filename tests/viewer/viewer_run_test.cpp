// The zoom argument's reading, and the run's ways out that only an
// in-process run can reach (a failed allocation) or that must repeat.
#include "viewer_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "board_state.h"
#include "emu_host.h"
#include "emu_test_hooks.h"
#include "failing_allocator.h"
#include "kvf_builder.h"
#include "run_program.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

TEST(ParseZoomArgument, ReadsASignedDecimalPrefixAndKeepsSixteenBits) {
    struct Case {
        const char* text;
        int16_t value;
    };
    const Case cases[] = {
        {"2", 2},      {"3abc", 3},
        {"+2", 2},     {"-3", -3},
        {" \t 4", 4},  {"abc", 0},
        {"", 0},       {"- 5", 0},
        {"+-5", 0},    {"0", 0},
        {"65537", 1},  {"32768", -32768},
        {"-65535", 1}, {"99999999999", static_cast<int16_t>(99999999999LL & 0xFFFF)},
        {"\n5", 0},    {"8 9", 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_zoom_argument(c.text), c.value) << '"' << c.text << '"';
}

struct ViewerRunTest : ::testing::Test {
    std::string folder;
    void SetUp() override {
        folder = make_temp_dir();
        unsetenv("KALVO");
        unsetenv("KALVO+");
        unsetenv("KALVOSET");
        fresh_board();
    }
    void TearDown() override { remove_tree(folder); }
    // A fresh board and driver records, as in a new process: board_init
    // keeps the port copies it does not list from one run to the next.
    void fresh_board() { capture_fresh_board("8"); }
    std::string run(std::vector<std::string> arguments, FailingAllocator* allocator = nullptr) {
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        int status = -1;
        KvfAllocator failing{};
        if (allocator != nullptr) failing = failing_kvf_allocator(*allocator);
        std::string out = capture_stdout([&] {
            status = viewer_run(static_cast<int>(argv.size() - 1), argv.data(),
                                allocator != nullptr ? &failing : nullptr);
        });
        EXPECT_EQ(status, 0);
        return out;
    }
};

KvfFixture stamp_fixture() {
    KvfFixture fixture = extended_fixture();
    fixture.header.pixel_depth = 8;
    fixture.header.image_type = 3;
    fixture.stamp = KvfFixtureStamp{2, 2, {1, 2, 3, 4}};
    return fixture;
}

TEST_F(ViewerRunTest, FailingEachAllocationInTurnGivesExactlyItsOutcome) {
    std::string path = folder + "/stamp.kvf";
    write_kvf(path, stamp_fixture());
    std::string banner = "minishow 1.0: KVF postage stamp viewer\nImage File: " + path + "\n";

    clear_trace();
    EXPECT_EQ(run({"minishow", path, "2"}), banner);
    Lines drawn = captured_writes();

    // Allocation 1, the row buffer, is the run's only one: refused, the
    // stamp is not drawn but the zoom and the restore still follow.
    Lines refused;
    for (int n = 1;; ++n) {
        ASSERT_LE(n, 2) << "more allocations than the row buffer";
        fresh_board();
        FailingAllocator allocator;
        allocator.fail_at = n;
        const std::string out = run({"minishow", path, "2"}, &allocator);
        if (!allocator.fired) {
            EXPECT_EQ(n, 2);
            EXPECT_EQ(out, banner);
            EXPECT_EQ(captured_writes(), drawn);
            break;
        }
        EXPECT_EQ(out, banner + "Unable to allocate scan line buffer\n");
        refused = captured_writes();
    }

    // The same run without the bank selection and the two rows: the zoom
    // and the restore still follow.
    Lines expected = drawn;
    for (const std::string& line :
         {outb(0xA22, 0), mwr(0xA000, 0, {1, 2}), mwr(0xA000, 512, {3, 4})}) {
        auto at = std::find(expected.begin(), expected.end(), line);
        ASSERT_NE(at, expected.end()) << line;
        expected.erase(at);
    }
    EXPECT_EQ(refused, expected);
}

TEST_F(ViewerRunTest, RunsAgainInTheSameProcessWithAFreshFileRecord) {
    std::string path = folder + "/stamp.kvf";
    write_kvf(path, stamp_fixture());
    std::string first = run({"minishow", path});
    KvfFixture plain;
    std::string plain_path = folder + "/plain.kvf";
    write_kvf(plain_path, plain);
    std::string second = run({"minishow", plain_path});
    std::string third = run({"minishow", path});
    EXPECT_EQ(first, third);
    EXPECT_EQ(second, "minishow 1.0: KVF postage stamp viewer\nImage File: " + plain_path +
                          "\nTackup: File is not in extended KVF format.\n");
}

} // namespace
