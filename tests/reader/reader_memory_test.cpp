// The reader's memory: every block from the caller's allocator and given
// back, each allocation failing in turn with its exact outcome, the limits
// refusing a table before anything is allocated, the options' size rule,
// the tables' contents, and the C++ layer closing its reader.
#include <gtest/gtest.h>

#include <kvf/kvf.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "full_extended_fixture.h"
#include "failing_allocator.h"
#include "kvf_builder.h"
#include "reader/reader.h"
#include "reader_support.h"
#include "run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

// kvf_options_init has to run first: it fills in the size and the limits and sets the flags to 0,
// so flags assigned before it would be lost. The allocator's counters are read after the reader is
// closed, so the FailingAllocator must outlive every reader made with these options.
KvfOptions options_with(FailingAllocator& allocator, uint32_t flags = 0) {
    KvfOptions options;
    kvf_options_init(&options);
    options.allocator = failing_kvf_allocator(allocator);
    options.flags = flags;
    return options;
}

// One full use of a reader: create, open by a trial name, both tables
// (each asked twice), close.  Returns what happened, one line a step.
std::string use_reader(const KvfOptions& options, const std::string& asked) {
    std::string outcome;
    KvfReader* reader = nullptr;
    KvfStatus status = kvf_create(&options, &reader);
    outcome += std::string("create ") + kvf_status_text(status) + "\n";
    if (status != KVF_OK) {
        // A failed create must leave a null pointer, so there is nothing to close on this early
        // return.
        EXPECT_EQ(reader, nullptr);
        return outcome;
    }
    status = kvf_open_path(reader, asked.c_str());
    outcome += std::string("open ") + kvf_status_text(status) + ", " +
               kvf_verdict_name(kvf_verdict(reader)) + "\n";
    // A failed open still leaves a usable reader: its verdict and problems are read here, and the
    // close below is still reached, so its blocks are given back.
    for (const std::string& line : problem_lines(reader)) outcome += line + "\n";
    // The second pass shows two things: a table whose allocation failed can be asked for again and
    // loads, and a loaded one is handed out without another allocation. After a failed open the
    // loop body is skipped.
    for (int twice = 0; twice < 2 && status == KVF_OK; ++twice) {
        // Declared inside the loop so that a failure in the second pass cannot show the first
        // pass's pointer. A null prints as "-" and is not dereferenced.
        const uint16_t* colors = nullptr;
        const KvfStatus color_status = kvf_color_correction_table(reader, &colors);
        const uint32_t* rows = nullptr;
        size_t count = 0;
        const KvfStatus row_status = kvf_scan_line_table(reader, &rows, &count);
        outcome += std::string("tables ") + kvf_status_text(color_status) + " " +
                   (colors != nullptr ? std::to_string(colors[1]) : "-") + ", " +
                   kvf_status_text(row_status) + " " + std::to_string(count) + "\n";
    }
    kvf_close(reader);
    return outcome;
}

// Fails allocation N for N = 1, 2, ... until none fails; every block
// given is given back each time.
TEST(ReaderMemory, EachAllocationFailingInTurnHasItsExactOutcome) {
    const std::string folder = make_temp_dir();
    write_kvf(folder + "/full.kvf", full_extended());
    // The name is asked without its ending, so the open succeeds only through a trial name.
    const std::string asked = folder + "/full";
    const std::string open_ok = "create ok\nopen ok, valid\n";
    // Pattern word w is w * 257 + 3: word 1 is 260.
    const std::string both = "tables ok 260, ok 3\n";
    // Entry n - 1 is what happens when allocation n fails: 1 is the reader, 2 the name, 3 the
    // colour table, 4 the scan-line table. The fifth entry is the run in which nothing fails. In
    // entries 3 and 4 the first pass lacks one table and the second has both.
    const std::string outcomes[] = {
        "create out of memory\n",
        "create ok\nopen out of memory, unreadable\nerror out-of-memory: no memory for the file's name\n",
        open_ok + "tables out of memory -, ok 3\n" + both,
        open_ok + "tables ok 260, out of memory 0\n" + both,
        open_ok + both + both,
    };
    int n = 1;
    for (;; ++n) {
        // Besides ending a runaway loop, this guards the index below: n = 6 would read past the
        // five outcomes.
        ASSERT_LE(n, 5) << "allocations never stop";
        // A fresh allocator each round starts the count again, so fail_at means the nth allocation
        // of this run alone.
        FailingAllocator allocator;
        allocator.fail_at = n;
        const std::string outcome =
            use_reader(options_with(allocator, KVF_OPEN_TRY_EXTENSIONS), asked);
        EXPECT_EQ(outcome, outcomes[n - 1]) << "allocation " << n;
        EXPECT_EQ(allocator.outstanding, 0) << "allocation " << n;
        // When the failure did not fire, the run needed fewer than n allocations and every one has
        // had its turn.
        if (!allocator.fired) break;
    }
    // Leaving at 5 means a full use makes exactly four allocations, though each table is asked for
    // twice.
    EXPECT_EQ(n, 5);
    remove_tree(folder);
}

// A table larger than max_table_bytes is refused before it is allocated;
// one at the limit is loaded.
TEST(ReaderMemory, TablesPastTheLimitAreRefusedBeforeAnyAllocation) {
    const Bytes bytes = build_kvf(full_extended());
    struct Case {
        uint64_t limit;
        KvfStatus colors;
        KvfStatus rows;
    };
    // The scan-line table takes 3 rows x 4 bytes = 12, the colour table 1024 words x 2 bytes =
    // 2048. Each size is tried at the limit and one byte below it: 11 refuses both, 12 and 2047
    // let only the rows through, 2048 admits both.
    const Case cases[] = {
        {11, KVF_LIMIT_EXCEEDED, KVF_LIMIT_EXCEEDED},
        {12, KVF_LIMIT_EXCEEDED, KVF_OK},
        {2047, KVF_LIMIT_EXCEEDED, KVF_OK},
        {2048, KVF_OK, KVF_OK},
        {0, KVF_OK, KVF_OK}, // the default
        {KVF_NO_LIMIT, KVF_OK, KVF_OK},
    };
    for (const Case& c : cases) {
        FailingAllocator allocator;
        KvfOptions options = options_with(allocator);
        options.limits.max_table_bytes = c.limit;
        const ReaderHandle reader = reader_on_bytes(bytes, &options);
        // Taken after the open, so the difference below counts the table allocations alone.
        const int before = allocator.calls;
        const uint16_t* colors = nullptr;
        EXPECT_EQ(kvf_color_correction_table(reader.get(), &colors), c.colors) << c.limit;
        EXPECT_EQ(colors == nullptr, c.colors != KVF_OK);
        const uint32_t* rows = nullptr;
        size_t count = 0;
        EXPECT_EQ(kvf_scan_line_table(reader.get(), &rows, &count), c.rows) << c.limit;
        // Each table loaded costs one allocation: limit 11 gives 0, 12 gives 1, 2048 gives 2.
        // Comparing calls rather than outstanding blocks also catches a refused table that was
        // allocated and then released.
        const int loaded = (c.colors == KVF_OK) + (c.rows == KVF_OK);
        EXPECT_EQ(allocator.calls - before, loaded) << c.limit;
        // With limits 12 and 2047 the rows load after the colours were refused, so this also
        // checks that a later success leaves the recorded failure in place.
        if (c.colors == KVF_LIMIT_EXCEEDED) {
            EXPECT_EQ(kvf_last_failure(reader.get()).status, uint32_t{KVF_LIMIT_EXCEEDED});
        }
    }
}

TEST(ReaderMemory, TablesHoldTheFilesEntriesAndThoseCutByTheEndAreZero) {
    KvfLayout at;
    KvfFixture f = full_extended();
    Bytes bytes = build_kvf(f, &at);
    ReaderHandle reader = reader_on_bytes(bytes);
    const uint16_t* colors = nullptr;
    ASSERT_EQ(kvf_color_correction_table(reader.get(), &colors), KVF_OK);
    // The mask matters from word 255 on: 255 * 257 + 3 is 65538, which is 2 in 16 bits.
    for (unsigned w = 0; w < 1024; ++w) ASSERT_EQ(colors[w], (w * 257u + 3u) & 0xffffu) << w;
    const uint32_t* rows = nullptr;
    size_t count = 0;
    ASSERT_EQ(kvf_scan_line_table(reader.get(), &rows, &count), KVF_OK);
    EXPECT_EQ(std::vector<uint32_t>(rows, rows + count), (std::vector<uint32_t>{21, 33, 45}));

    // The scan-line table's last entry cut in half by the end of the file.
    f = extended_fixture();
    f.scan_lines = std::vector<uint32_t>{0x01020304, 0x05060708, 0x0a0b0c0d};
    const Bytes whole = build_kvf(f, &at);
    // The first build is there to learn the file's length. With the table starting 10 bytes before
    // the end, its 12 bytes hold two whole entries and half of the third.
    f.scan_line_offset = static_cast<uint32_t>(whole.size() - 10);
    bytes = build_kvf(f);
    reader = reader_on_bytes(bytes);
    // Unlike the other failures here, KVF_PAST_END still hands out the table with its full count,
    // so the entries can be examined.
    ASSERT_EQ(kvf_scan_line_table(reader.get(), &rows, &count), KVF_PAST_END);
    ASSERT_EQ(count, 3u);
    // The last 10 bytes of the file, then two zero bytes.
    EXPECT_EQ(rows[0], uint32_t{bytes[bytes.size() - 10]} | uint32_t{bytes[bytes.size() - 9]} << 8 |
                           uint32_t{bytes[bytes.size() - 8]} << 16 |
                           uint32_t{bytes[bytes.size() - 7]} << 24);
    // Entries are stored low byte first, so the two missing bytes are the high half of the last
    // entry. The next check shows that the two bytes present were kept.
    EXPECT_EQ(rows[2] >> 16, 0u);
    EXPECT_NE(rows[2], 0u);
    // A plain file has none.
    bytes = build_kvf(KvfFixture{});
    reader = reader_on_bytes(bytes);
    // colors still holds the pointer from the first reader, so the null check that follows proves
    // that the call clears it.
    EXPECT_EQ(kvf_color_correction_table(reader.get(), &colors), KVF_ABSENT);
    EXPECT_EQ(colors, nullptr);
    EXPECT_EQ(kvf_scan_line_table(reader.get(), &rows, &count), KVF_ABSENT);
}

TEST(ReaderOptions, SizeTellsTheVersionAndTheAllocatorComesWhole) {
    KvfOptions options;
    kvf_options_init(&options);
    EXPECT_EQ(options.size, sizeof options);
    EXPECT_EQ(options.limits.max_image_bytes, KVF_DEFAULT_LIMIT);
    EXPECT_EQ(options.limits.max_image_pixels, KVF_DEFAULT_LIMIT);
    EXPECT_EQ(options.limits.max_table_bytes, KVF_DEFAULT_LIMIT);
    EXPECT_EQ(options.flags, 0u);

    // A later caller's larger struct: taken when what follows is 0.
    struct Larger {
        // The options come first, so the address passed is that of the whole struct, and
        // later_field lies in the extra bytes that the enlarged size covers.
        KvfOptions options;
        uint64_t later_field;
    } larger{};
    kvf_options_init(&larger.options);
    // Set after kvf_options_init, which would put back the smaller size.
    larger.options.size = sizeof larger;
    KvfReader* reader = nullptr;
    EXPECT_EQ(kvf_create(&larger.options, &reader), KVF_OK);
    kvf_close(reader);
    larger.later_field = 1;
    // reader still holds the closed reader's address, so the null check below shows that a refused
    // create overwrites it.
    EXPECT_EQ(kvf_create(&larger.options, &reader), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(reader, nullptr);

    KvfOptions smaller = options;
    smaller.size = sizeof smaller - 1;
    EXPECT_EQ(kvf_create(&smaller, &reader), KVF_INVALID_ARGUMENT);
    KvfOptions half = options;
    // Only the allocate function is replaced. An allocator set in part is refused, not completed
    // from the default one.
    half.allocator.allocate = failing_allocate;
    EXPECT_EQ(kvf_create(&half, &reader), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(kvf_create(&options, nullptr), KVF_INVALID_ARGUMENT);

    // The allocator set is used for the reader itself, not lost.
    FailingAllocator allocator;
    const KvfOptions counted = options_with(allocator);
    ASSERT_EQ(kvf_create(&counted, &reader), KVF_OK);
    // Before any open, the reader itself is the single block held.
    EXPECT_EQ(allocator.outstanding, 1);
    kvf_close(reader);
    EXPECT_EQ(allocator.outstanding, 0);
}

// kvf_close gives a decoding in progress back through the reader's slot
// before it releases the reader.
int decoder_releases = 0;
// The slot passes nothing but the reader, so the count is kept in a global, which the test sets to
// 0 before closing.
void count_release(KvfReader* reader) {
    ++decoder_releases;
    reader->decoder = nullptr;
}

TEST(ReaderMemory, CloseReleasesTheDecoderThroughItsSlot) {
    const Bytes bytes = build_kvf(KvfFixture{});
    KvfReader* reader = nullptr;
    ASSERT_EQ(kvf_create(nullptr, &reader), KVF_OK);
    ASSERT_EQ(kvf_open_memory(reader, bytes.data(), bytes.size()), KVF_OK);
    reader->release_decoder = count_release;
    decoder_releases = 0;
    kvf_close(reader);
    EXPECT_EQ(decoder_releases, 1);
}

TEST(ReaderCxxLayer, ReadersCloseThemselvesMoveAndGiveTheirFindings) {
    FailingAllocator allocator;
    const KvfOptions options = options_with(allocator);
    const Bytes bytes = build_kvf(full_extended());
    {
        kvf::Reader reader = kvf::Reader::open_memory(bytes.data(), bytes.size(), &options);
        ASSERT_TRUE(reader);
        kvf::Reader moved = std::move(reader);
        // The moved-from reader must be empty, or both destructors would close the same KvfReader.
        EXPECT_EQ(reader.get(), nullptr);
        EXPECT_EQ(moved.verdict(), KVF_VERDICT_VALID);
        EXPECT_EQ(moved.image_id(), "pic");
        EXPECT_EQ(moved.areas().size(), 9u);
        // Areas come in file order: header, image ID, then image data at index 2.
        EXPECT_EQ(kvf::area_name(static_cast<KvfAreaKind>(moved.areas()[2].kind)), "image-data");
        EXPECT_TRUE(moved.problems().empty());
        const auto stamp = moved.stamp_size();
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp.value.width, 2u);
        EXPECT_EQ(moved.developer_entries().value, 3u);
        EXPECT_EQ(kvf::text(moved.extension()->author_name), "Ada");
        EXPECT_EQ(moved.scan_line_table().value.size(), 3u);
        EXPECT_EQ(moved.color_correction_table().value.size(), 1024u);
        // Twenty bytes reach past the 18-byte header into the image ID, so the comparison covers
        // more than the header.
        std::vector<uint8_t> head(20);
        const auto read = moved.read_bytes(0, kvf::Span<uint8_t>(head.data(), head.size()));
        ASSERT_TRUE(read);
        EXPECT_EQ(read.value, 20u);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
        // Shows that the reader really used this allocator, without which the 0 after the block
        // would prove nothing.
        EXPECT_GT(allocator.outstanding, 0);
    }
    EXPECT_EQ(allocator.outstanding, 0);

    // A failed open still gives an object that holds the status, the problem and the path. It is
    // declared after the allocator, so it is destroyed first.
    const kvf::Reader bad = kvf::Reader::open_path("/nonexistent/x.kvf", &options);
    EXPECT_EQ(bad.status(), KVF_NOT_FOUND);
    EXPECT_EQ(bad.problems().size(), 1u);
    EXPECT_EQ(kvf::status_text(bad.status()), "file not found");
    EXPECT_EQ(bad.path(), "/nonexistent/x.kvf");
}

} // namespace
