// Every truncation of an extended file with both tables, a stamp and a
// developer directory, through both built programs.  A cut file has lost
// its footer, so each run's whole output follows from the length alone.
#include <string>

#include "hostile_support.h"

namespace {

constexpr int shard_count = 8;

// What kvfinfo prints after the header report for a file of `length` bytes
// that is not extended.
std::string kvfinfo_tail(size_t length) {
    if (length < 26) return footer_seek_error;
    return length == hostile_plain_size ? "" : wrong_plain_size;
}

class EveryTruncation : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { runner = runner_in_new_folder(); }
    void TearDown() override { remove_tree(runner.folder); }
    HostileRun runner;
};

TEST_P(EveryTruncation, EndsNormallyWithTheOutputOfAShortPlainFile) {
    KvfLayout layout;
    const Bytes whole = build_kvf(hostile_full(), &layout);
    // 18 header bytes and the 7-byte ID: from here on the header report is whole.
    const size_t header_and_id = 25;
    const std::string kvfinfo_start = kvfinfo_banner + "KVF File: cut.kvf\n";
    const std::string minishow_start = minishow_banner + "Image File: cut.kvf\n";

    for (size_t length = static_cast<size_t>(GetParam()); length <= whole.size();
         length += shard_count) {
        const std::string at = "length " + std::to_string(length);
        write_bytes(runner.folder + "/cut.kvf", Bytes(whole.begin(), whole.begin() + length));

        const RunResult info = runner.kvfinfo({"cut.kvf"});
        expect_normal_end(info, at);
        if (length == whole.size()) {
            EXPECT_EQ(info.out.rfind(kvfinfo_start + hostile_header_report +
                                         "***** Extended KVF Fields *****\n",
                                     0),
                      0u)
                << at;
            EXPECT_NE(info.out.find("Developer Directory contains 2 Entries\n"), std::string::npos);
        } else if (length >= header_and_id) {
            EXPECT_EQ(info.out, kvfinfo_start + hostile_header_report + kvfinfo_tail(length)) << at;
        } else {
            // The header or the ID is cut: its fields read as 0 past the end,
            // so the report is that of the same bytes with zeros written up
            // to the end of the ID (still too short for a footer).
            Bytes padded(whole.begin(), whole.begin() + length);
            padded.resize(header_and_id, 0);
            write_bytes(runner.folder + "/cut.kvf", padded);
            const RunResult zeros = runner.kvfinfo({"cut.kvf"});
            EXPECT_EQ(info.out, zeros.out) << at;
            const std::string tail = kvfinfo_tail(length);
            EXPECT_EQ(info.out.rfind(kvfinfo_start, 0), 0u) << at;
            ASSERT_GE(info.out.size(), tail.size()) << at;
            EXPECT_EQ(info.out.substr(info.out.size() - tail.size()), tail) << at;
            write_bytes(runner.folder + "/cut.kvf", Bytes(whole.begin(), whole.begin() + length));
        }

        const RunResult show = runner.minishow({"cut.kvf", "2"});
        expect_normal_end(show, at);
        if (length == whole.size()) {
            EXPECT_EQ(show.out, minishow_start) << at;
        } else {
            EXPECT_EQ(show.out, minishow_start + (length < 26 ? footer_seek_error : not_extended))
                << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, EveryTruncation, ::testing::Range(0, shard_count));

} // namespace
