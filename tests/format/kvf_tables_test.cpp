/*
 * Tests the two optional tables that a file's extension area can point to, colour correction and
 * scan lines. A fixture is built into bytes in memory, loaded through load_extension, and the
 * tables are then examined in the caller's FileInfo. A table that cannot be read leaves a null
 * pointer and a message, while the load itself still returns 0. Tables that did load belong to the
 * FileInfo until free_kvf_tables releases them.
 */
#include <gtest/gtest.h>

#include "failing_allocator.h"
#include "kvf_builder.h"
#include "kvf_reading.h"
#include "run_program.h"

namespace {

// The result of reading the extension, with whatever was printed during the whole load.
struct Loaded {
    int result = 0;
    std::string out;
};

// The caller's info holds the loaded tables after this returns, so the caller must free them. An
// allocator passed in must outlive that call to free_kvf_tables.
Loaded load_extension(const KvfFixture& fixture, FileInfo& info,
                      FailingAllocator* allocator = nullptr) {
    std::vector<uint8_t> bytes = build_kvf(fixture);
    Loaded loaded;
    FileSource file = source_from_memory(bytes.data(), bytes.size());
    if (allocator != nullptr) use_allocator(file, *allocator);
    loaded.out = capture_stdout([&] {
        // The header comes first and the footer probe second, because the extension read uses what
        // both put into info, such as the height that sets the number of scan-line entries.
        read_kvf_header(file, info);
        probe_kvf_footer(file, info);
        loaded.result = read_kvf_extension(file, info, true);
    });
    return loaded;
}

KvfFixture with_both_tables(uint16_t height) {
    KvfFixture fixture = extended_fixture();
    fixture.header.height = height;
    std::vector<uint16_t> words(1024);
    // Values wrap at 16 bits, so entry 419 is 25559 + 40000 - 65536 = 23; this puts both high and
    // low words in the table.
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 61 + 40000);
    fixture.color_correction = words;
    std::vector<uint32_t> rows(height);
    // Row i holds 0x01020304 times i + 1, so its four bytes differ and a wrong byte order would
    // show.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint32_t>(0x01020304u * (i + 1));
    fixture.scan_lines = rows;
    return fixture;
}

} // namespace

TEST(Tables, BothTablesAreReadEntryByEntryInFileOrder) {
    FileInfo info{};
    Loaded loaded = load_extension(with_both_tables(3), info);
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.out, "");
    const uint16_t* cc = info.extension.color_correction_table;
    ASSERT_NE(cc, nullptr);
    for (size_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(cc[i], static_cast<uint16_t>(i * 61 + 40000)) << "word " << i;
    }
    const uint32_t* rows = info.extension.scan_line_table;
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows[0], 0x01020304u);
    EXPECT_EQ(rows[1], 0x02040608u);
    EXPECT_EQ(rows[2], 0x0306090cu);
    free_kvf_tables(info);
    EXPECT_EQ(info.extension.color_correction_table, nullptr);
    EXPECT_EQ(info.extension.scan_line_table, nullptr);
}

// An empty table is still non-null, which keeps it distinct from a table that was not loaded.
TEST(Tables, AHeightOfZeroGivesAnEmptyScanLineTable) {
    FileInfo info{};
    KvfFixture fixture = extended_fixture();
    fixture.header.height = 0;
    fixture.scan_line_offset = 0x40;
    EXPECT_EQ(load_extension(fixture, info).result, 0);
    EXPECT_NE(info.extension.scan_line_table, nullptr);
    free_kvf_tables(info);
}

TEST(Tables, ATablePastTheEndOfTheFileHoldsZeros) {
    FileInfo info{};
    KvfFixture fixture = extended_fixture();
    fixture.header.height = 2;
    fixture.scan_line_offset = 900000;
    fixture.color_correction_offset = 900000;
    EXPECT_EQ(load_extension(fixture, info).result, 0);
    ASSERT_NE(info.extension.scan_line_table, nullptr);
    ASSERT_NE(info.extension.color_correction_table, nullptr);
    // The last entry of each table is checked: index 1 for a height of 2, and 1023 for the 1024
    // correction words.
    EXPECT_EQ(info.extension.scan_line_table[1], 0u);
    EXPECT_EQ(info.extension.color_correction_table[1023], 0u);
    free_kvf_tables(info);
}

// Offsets from 0x80000000 up cannot be seeked to. Each table reports its own failure, so the first
// one does not stop the second from being tried.
TEST(Tables, SeekFailuresAreReportedAndLeaveTheTablesNull) {
    FileInfo info{};
    KvfFixture fixture = with_both_tables(2);
    fixture.color_correction_offset = 0x80000001u;
    fixture.scan_line_offset = 0xfffffff0u;
    Loaded loaded = load_extension(fixture, info);
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.out, "Error seeking to Color Correction Table, offset = 0x80000001\n"
                          "Error seeking to Scan Line Table, offset = 0xfffffff0\n");
    EXPECT_EQ(info.extension.color_correction_table, nullptr);
    EXPECT_EQ(info.extension.scan_line_table, nullptr);
}

// Round n makes the n-th allocation fail. Rounds 1 and 2 each lose one table; in round 3 nothing
// fires, which proves there were just two allocations and ends the loop.
TEST(Tables, FailingEachAllocationInTurnIsReportedAndReadingGoesOn) {
    struct Outcome {
        std::string out;
        bool color_correction_loaded;
        bool scan_lines_loaded;
    };
    // Allocation 1 is the colour-correction table, 2 the scan-line table;
    // with no allocation failing, both load silently.
    const Outcome outcomes[] = {
        {"Unable to allocate Color Correction Table\n", false, true},
        {"Unable to allocate Scan Line Table\n", true, false},
        {"", true, true},
    };
    for (int n = 1;; ++n) {
        ASSERT_LE(n, 3) << "more allocations than the two tables";
        KvfFixture fixture = with_both_tables(4);
        fixture.stamp = KvfFixtureStamp{2, 2, {}};
        FileInfo info{};
        FailingAllocator allocator;
        allocator.fail_at = n;
        Loaded loaded = load_extension(fixture, info, &allocator);
        // When the allocator fired, round n matches entry n - 1; otherwise the last entry, with
        // both tables loaded, applies.
        const Outcome& expected = outcomes[allocator.fired ? n - 1 : 2];
        EXPECT_EQ(loaded.result, 0) << n;
        EXPECT_EQ(loaded.out, expected.out) << n;
        EXPECT_EQ(info.extension.color_correction_table != nullptr,
                  expected.color_correction_loaded);
        EXPECT_EQ(info.extension.scan_line_table != nullptr, expected.scan_lines_loaded);
        // The stamp is still read although a table is missing.
        EXPECT_EQ(info.extension.stamp_width, 2);
        // Must run inside the loop body, while this round's allocator still exists; in the first
        // two rounds one of the tables is null.
        free_kvf_tables(info);
        // Every table goes back through the allocator it came from.
        EXPECT_EQ(allocator.outstanding, 0) << n;
        if (!allocator.fired) {
            EXPECT_EQ(n, 3);
            break;
        }
    }
}
