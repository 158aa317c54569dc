/*
 * Checks what report_developer_area prints for a developer area held in memory. Each case wraps a
 * small byte array as a FileSource, puts the area's offset in the footer of a FileInfo and
 * compares the captured standard output.
 */
#include <gtest/gtest.h>

#include "classic/developer_area.h"
#include "kvf_builder.h"
#include "run_program.h"

TEST(DeveloperArea, PrintsTheEntryCountAsAnUnsignedNumber) {
    const std::pair<uint16_t, std::string> cases[] = {
        {3, "Developer Directory contains 3 Entries\n"},
        {0, "Developer Directory contains 0 Entries\n"},
        {40000, "Developer Directory contains 40000 Entries\n"},
    };
    for (const auto& [count, line] : cases) {
        // Six filler bytes put the count at offset 6, the value set as developer_offset; a read
        // from any earlier place would pick up 0xee.
        std::vector<uint8_t> bytes(6, 0xee);
        put_word(bytes, count);
        FileInfo info{};
        info.footer.developer_offset = 6;
        const FileSource file = source_from_memory(bytes.data(), bytes.size());
        EXPECT_EQ(capture_stdout([&] { report_developer_area(file, info); }),
                  "Developer Area Specified:\n" + line);
    }
}

TEST(DeveloperArea, ReportsAFailedSeekAndACountPastTheEndReadsZero) {
    FileInfo info{};
    const uint8_t bytes[] = {1, 2, 3};
    const FileSource file = source_from_memory(bytes, sizeof bytes);
    info.footer.developer_offset = 0x90000000u;
    EXPECT_EQ(capture_stdout([&] { report_developer_area(file, info); }),
              "Developer Area Specified:\n"
              "Error seeking to Developer Area, offset = 0x90000000\n");
    // Only the byte 3 is left at offset 2, so the missing high byte of the count reads as zero and
    // the result is 3 + 0 * 256 = 3.
    info.footer.developer_offset = 2;
    EXPECT_EQ(capture_stdout([&] { report_developer_area(file, info); }),
              "Developer Area Specified:\nDeveloper Directory contains 3 Entries\n");
}
