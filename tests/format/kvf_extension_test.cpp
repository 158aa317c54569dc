/*
 * Builds files in memory, reads their extension area and checks the fields, the return value and
 * the printed messages. The helper reads the header, probes the footer and then reads the area,
 * all into one FileInfo; the footer must come before the area because it holds the area's offset.
 * The tests cover full fields, odd sizes, offsets that cannot be reached and the choice of loading
 * the tables. A test that gets a table loaded has to free it.
 */
#include <gtest/gtest.h>

#include "kvf_reading.h"
#include "kvf_builder.h"
#include "run_program.h"

namespace {

// Holds the return value of the extension read and what was printed. The fields themselves are
// left in the caller's FileInfo.
struct Reading {
    int result = 0;
    std::string out;
};

// Probes the footer and reads the extension area as the programs do.
Reading read_extension(const std::vector<uint8_t>& bytes, FileInfo& info, bool load_tables) {
    Reading r;
    const FileSource file = source_from_memory(bytes.data(), bytes.size());
    // All three calls run inside the capture, so an empty out also shows that the header read and
    // the footer probe printed nothing.
    r.out = capture_stdout([&] {
        read_kvf_header(file, info);
        EXPECT_EQ(probe_kvf_footer(file, info), 1);
        r.result = read_kvf_extension(file, info, load_tables);
    });
    return r;
}

// Takes the full width, zero bytes included, so it also works for a field that has no terminating
// zero.
std::string text_of(const char* field, size_t width) { return std::string(field, width); }

} // namespace

TEST(ExtensionArea, ReadsEveryFieldOfTheArea) {
    KvfFixture fixture = extended_fixture();
    // A reference into the fixture, so the values set through it end up in the built file.
    KvfFixtureExtension& e = *fixture.extension;
    e.author_name = "Author Name";
    e.author_comments[0] = "first";
    e.author_comments[3] = "fourth";
    e.save_month = 12;
    e.save_day = 31;
    e.save_year = 1999;
    e.save_hour = 23;
    e.save_minute = 59;
    e.save_second = 58;
    e.job_name = "job";
    e.job_hours = 1;
    e.job_minutes = 2;
    e.job_seconds = 3;
    e.software_id = "writer";
    // 40000 does not fit a signed 16-bit number, so this also checks that the version is read as
    // unsigned.
    e.software_version = 40000;
    e.software_version_letter = 'q';
    e.key_color = 0xff102030;
    e.aspect_numerator = 4;
    e.aspect_denominator = 3;
    e.gamma_numerator = 22;
    e.gamma_denominator = 10;
    e.alpha_attribute = 4;
    // Three different offsets, so that a mix-up between them would show. The two tables are not
    // loaded here, and their offsets only have to come back unchanged.
    fixture.color_correction_offset = 0x10;
    fixture.postage_stamp_offset = 0x20;
    fixture.scan_line_offset = 0x30;

    FileInfo info{};
    Reading r = read_extension(build_kvf(fixture), info, false);
    EXPECT_EQ(r.result, 0);
    const ExtensionInfo& x = info.extension;
    EXPECT_EQ(x.extension_size, 495);
    // The name has 11 letters; the twelfth character compared is the zero after them.
    EXPECT_EQ(text_of(x.author_name, 12), std::string("Author Name\0", 12));
    EXPECT_STREQ(x.author_comments[0], "first");
    EXPECT_STREQ(x.author_comments[1], "");
    EXPECT_STREQ(x.author_comments[3], "fourth");
    EXPECT_EQ(x.save_month, 12);
    EXPECT_EQ(x.save_day, 31);
    EXPECT_EQ(x.save_year, 1999);
    EXPECT_EQ(x.save_hour, 23);
    EXPECT_EQ(x.save_minute, 59);
    EXPECT_EQ(x.save_second, 58);
    EXPECT_STREQ(x.job_name, "job");
    EXPECT_EQ(x.job_hours, 1);
    EXPECT_EQ(x.job_minutes, 2);
    EXPECT_EQ(x.job_seconds, 3);
    EXPECT_STREQ(x.software_id, "writer");
    EXPECT_EQ(x.software_version, 40000);
    EXPECT_EQ(x.software_version_letter, 'q');
    EXPECT_EQ(x.key_color, 0xff102030u);
    EXPECT_EQ(x.aspect_numerator, 4);
    EXPECT_EQ(x.aspect_denominator, 3);
    EXPECT_EQ(x.gamma_numerator, 22);
    EXPECT_EQ(x.gamma_denominator, 10);
    EXPECT_EQ(x.color_correction_offset, 0x10u);
    EXPECT_EQ(x.postage_stamp_offset, 0x20u);
    EXPECT_EQ(x.scan_line_offset, 0x30u);
    EXPECT_EQ(x.alpha_attribute, 4);
    EXPECT_EQ(x.color_correction_table, nullptr);
    EXPECT_EQ(x.scan_line_table, nullptr);
}

TEST(ExtensionArea, TextFieldsKeepTheirFullWidthWithoutAZeroByte) {
    KvfFixture fixture = extended_fixture();
    // 41, 81 and 41 characters fill these fields to the last byte and leave no room for a zero.
    // Treating them as C strings would run on into the next field.
    fixture.extension->author_name = std::string(41, 'A');
    fixture.extension->author_comments[0] = std::string(81, 'c');
    fixture.extension->job_name = std::string(41, 'J');
    FileInfo info{};
    read_extension(build_kvf(fixture), info, false);
    EXPECT_EQ(text_of(info.extension.author_name, 41), std::string(41, 'A'));
    EXPECT_EQ(text_of(info.extension.author_comments[0], 81), std::string(81, 'c'));
    EXPECT_EQ(info.extension.author_comments[1][0], 0); // the next field starts afresh
    EXPECT_EQ(text_of(info.extension.job_name, 41), std::string(41, 'J'));
    // Still 0, so the overlong text did not spill into the job time.
    EXPECT_EQ(info.extension.job_hours, 0);
}

// The stated size is kept as a value but does not move or cut off fields: with 400 in place of 495
// the software ID and the alpha attribute are still found.
TEST(ExtensionArea, AnotherExtensionSizeChangesNothingInTheLayout) {
    KvfFixture fixture = extended_fixture();
    fixture.extension->extension_size = 400;
    fixture.extension->alpha_attribute = 2;
    fixture.extension->software_id = "id";
    FileInfo info{};
    read_extension(build_kvf(fixture), info, false);
    EXPECT_EQ(info.extension.extension_size, 400);
    EXPECT_STREQ(info.extension.software_id, "id");
    EXPECT_EQ(info.extension.alpha_attribute, 2);
}

TEST(ExtensionArea, AnAreaOffsetWithBit31SetReadsNothing) {
    KvfFixture fixture = extended_fixture();
    fixture.extension->author_name = "not read";
    // As a signed 32-bit number this offset is negative, which is what makes the seek fail.
    fixture.extension_offset = 0x80000010u;
    FileInfo info{};
    Reading r = read_extension(build_kvf(fixture), info, true);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.out, "Error seeking to Extended KVF Area, offset = 0x80000010\n");
    // The FileInfo began as zeros and must stay so; a failed seek returns before any field is
    // filled.
    EXPECT_EQ(info.extension.extension_size, 0);
    EXPECT_EQ(info.extension.author_name[0], 0);
}

TEST(ExtensionArea, AnAreaPastTheEndOfTheFileReadsAsZeros) {
    KvfFixture fixture = extended_fixture();
    // Being past the end is no seek failure. The read just finds no bytes, so the result is 0,
    // nothing is printed and the fields are zero.
    fixture.extension_offset = 100000;
    FileInfo info{};
    Reading r = read_extension(build_kvf(fixture), info, true);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(info.extension.extension_size, 0);
}

TEST(ExtensionArea, SeeksFailOnlyForOffsetsWithBit31Set) {
    EXPECT_FALSE(classic_seek_fails(0));
    EXPECT_FALSE(classic_seek_fails(1000));
    // The largest positive signed 32-bit value is the last offset that passes; one more sets bit
    // 31.
    EXPECT_FALSE(classic_seek_fails(0x7fffffffu));
    EXPECT_TRUE(classic_seek_fails(0x80000000u));
    // 0xffffffe6 is -26 as a signed number, the length of the footer counted back from the end.
    EXPECT_TRUE(classic_seek_fails(0xffffffe6u));
}

// The stamp's size is read whatever load_tables says, while the two table pointers stay null when
// it is false.
TEST(ExtensionArea, WithoutTablesOnlyTheStampSizeIsReadBeyondTheArea) {
    KvfFixture fixture = extended_fixture();
    fixture.stamp = KvfFixtureStamp{5, 4, {}};
    fixture.color_correction = std::vector<uint16_t>();
    fixture.scan_lines = std::vector<uint32_t>();
    FileInfo info{};
    Reading r = read_extension(build_kvf(fixture), info, false);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(info.extension.stamp_width, 5);
    EXPECT_EQ(info.extension.stamp_height, 4);
    EXPECT_EQ(info.extension.color_correction_table, nullptr);
    EXPECT_EQ(info.extension.scan_line_table, nullptr);
}

TEST(ExtensionArea, AFailedStampSeekIsReportedAndTheScanLineTableStillLoads) {
    KvfFixture fixture = extended_fixture();
    fixture.stamp = KvfFixtureStamp{5, 4, {}};
    // Replaces the stamp's real offset with one that fails. The stamp itself is still in the file,
    // so the zero size below comes from the failed seek.
    fixture.postage_stamp_offset = 0x80000000u;
    fixture.scan_lines = std::vector<uint32_t>{7, 8, 9};
    FileInfo info{};
    Reading r = read_extension(build_kvf(fixture), info, true);
    // Losing the stamp is not an error for the whole area: the message is printed, the result
    // stays 0 and reading goes on.
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "Error seeking to Postage Stamp, offset = 0x80000000\n");
    EXPECT_EQ(info.extension.stamp_width, 0);
    EXPECT_EQ(info.extension.stamp_height, 0);
    // Asserted, not just expected, because the lines below read through the pointer.
    ASSERT_NE(info.extension.scan_line_table, nullptr);
    EXPECT_EQ(info.extension.scan_line_table[0], 7u);
    EXPECT_EQ(info.extension.scan_line_table[2], 9u);
    free_kvf_tables(info);
}
