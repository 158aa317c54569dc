/*
 * Pins down, character by character, the text printed for the extension area of a KVF file. The
 * tests fill a FileInfo in memory, starting from an area whose rows are nearly all suppressed,
 * change a few fields and compare the captured output with the whole expected report. Since the
 * whole text is compared, a row that appears without cause fails a test just as a missing one
 * does. The month, blank-text and scan-line helpers are also called directly for their edge
 * values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "classic/extension_report.h"
#include "run_program.h"

namespace {

// The version row reads 2.0 because blank_area sets the extension size to 495; the cases that
// change the size spell out their own title.
const std::string title = "***** Extended KVF Fields *****\n"
                          "Quintovare KVF File Format Version = 2.0\n";
// The key colour row is printed even when the value is 0, so it is part of nearly every expected
// text.
const std::string zero_key = "Key Color: 0x00(0) Alpha, 0x00(0) Red, 0x00(0) Green, 0x00(0) Blue\n";
// This is the alpha row for attribute 0 with a descriptor whose low four bits are 0, which is what
// blank_area leaves in place.
const std::string no_alpha = "No Alpha Data Present\n";

// An area with every text blank, every number 0 and a space for a letter.
FileInfo blank_area() {
    FileInfo info{};
    info.extension.extension_size = 495;
    // The letter has to be a space for the version row to stay away. A zero byte counts as a
    // letter: the case "zero version letter" expects the row, with the zero byte itself in the
    // output.
    info.extension.software_version_letter = ' ';
    return info;
}

// No bound is checked, so the text and its closing zero byte must fit the field: at most 40
// characters for a name and 80 for a comment line.
void set_text(char* field, const char* text) { std::strcpy(field, text); }

std::string extension_report(const FileInfo& info) {
    return capture_stdout([&] { print_extension_report(info); });
}

// One change to a blank area and the full report it must give; what names the case in a failure
// message.
struct ReportCase {
    const char* what;
    std::function<void(FileInfo&)> change;
    std::string expected;
};

} // namespace

// This is the baseline of the table below: the rows here appear without any field being filled in.
TEST(ExtensionReport, ABlankAreaPrintsTitleVersionKeyColourAndAlphaOnly) {
    EXPECT_EQ(extension_report(blank_area()), title + zero_key + no_alpha);
}

TEST(ExtensionReport, EachFieldWithAValuePrintsItsRow) {
    // The rows are listed in the order of the report. Where a field has a condition, there is a
    // case on each side of it, and values above 32767 show that 16-bit fields print as unsigned
    // numbers.
    const ReportCase cases[] = {
        {"unknown size", [](FileInfo& i) { i.extension.extension_size = 400; },
         "***** Extended KVF Fields *****\n"
         "Quintovare KVF File Format Version = UNKNOWN, extension size = 400\n" +
             zero_key + no_alpha},
        {"size above 32767", [](FileInfo& i) { i.extension.extension_size = 65535; },
         "***** Extended KVF Fields *****\n"
         "Quintovare KVF File Format Version = UNKNOWN, extension size = 65535\n" +
             zero_key + no_alpha},
        {"author", [](FileInfo& i) { set_text(i.extension.author_name, "  Jo Ann"); },
         title + "Author                             =   Jo Ann\n" + zero_key + no_alpha},
        {"blank author", [](FileInfo& i) { set_text(i.extension.author_name, " \t \t"); },
         title + zero_key + no_alpha},
        {"first and third comments",
         [](FileInfo& i) {
             set_text(i.extension.author_comments[0], "one");
             // A blank comment in the middle is left out without an empty line, and the third one
             // still follows.
             set_text(i.extension.author_comments[1], "   ");
             set_text(i.extension.author_comments[2], "three");
         },
         title + "Author Comments:\none\nthree\n[End of Author Comments]\n" + zero_key + no_alpha},
        {"all four comments",
         [](FileInfo& i) {
             for (int n = 0; n < 4; ++n) set_text(i.extension.author_comments[n], "line");
         },
         title + "Author Comments:\nline\nline\nline\nline\n[End of Author Comments]\n" + zero_key +
             no_alpha},
        {"blank first comment",
         [](FileInfo& i) {
             // The first comment decides for the whole block: when it is blank, neither the
             // heading nor the filled second comment is printed.
             set_text(i.extension.author_comments[0], "\t");
             set_text(i.extension.author_comments[1], "second");
         },
         title + zero_key + no_alpha},
        {"date",
         [](FileInfo& i) {
             // Day, hour, minute and second are padded to two digits, so 4 becomes 04 and 8:05:00
             // becomes 08:05:00.
             i.extension.save_month = 7;
             i.extension.save_day = 4;
             i.extension.save_year = 1990;
             i.extension.save_hour = 8;
             i.extension.save_minute = 5;
             i.extension.save_second = 0;
         },
         title + "Date Image Saved                   = July 04, 1990 at 08:05:00\n" + zero_key +
             no_alpha},
        {"month 13",
         [](FileInfo& i) {
             // A month out of range changes only the month's name to "Month Error"; the rest of
             // the date row is printed as usual. A month of 0 with a day set, as in the next case,
             // drops the row.
             i.extension.save_month = 13;
             i.extension.save_day = 2;
             i.extension.save_year = 1990;
             i.extension.save_hour = 13;
             i.extension.save_minute = 5;
             i.extension.save_second = 9;
         },
         title + "Date Image Saved                   = Month Error 02, 1990 at 13:05:09\n" +
             zero_key + no_alpha},
        {"day without month", [](FileInfo& i) { i.extension.save_day = 9; },
         title + zero_key + no_alpha},
        {"job",
         [](FileInfo& i) {
             set_text(i.extension.job_name, "job 7");
             // One non-zero part is enough for the elapsed time row. The two digits are a minimum
             // width, which is why 40000 hours print in full in the next case.
             i.extension.job_seconds = 5;
         },
         title +
             "Job Name/ID                        = job 7\n"
             "Job Elapsed Time                   = 00:00:05\n" +
             zero_key + no_alpha},
        {"long job time", [](FileInfo& i) { i.extension.job_hours = 40000; },
         title + "Job Elapsed Time                   = 40000:00:00\n" + zero_key + no_alpha},
        {"software",
         [](FileInfo& i) {
             set_text(i.extension.software_id, "writer");
             // The version is held in hundredths: 213 / 100 = 2 and 213 % 100 = 13 give 2.13. The
             // remainder is not padded, so 40000 gives 400.0, followed by the letter, which is a
             // space there.
             i.extension.software_version = 213;
             // The letter follows the number directly. For the zero letter the expected string
             // needs an explicit length of 42, which is 35 for the label, 2 for "= ", 3 for "0.0",
             // the zero byte and the line end; without it the literal would stop at the zero byte.
             i.extension.software_version_letter = 'b';
         },
         title +
             "Software ID                        = writer\n"
             "Software Version                   = 2.13b\n" +
             zero_key + no_alpha},
        {"version letter only", [](FileInfo& i) { i.extension.software_version_letter = 'a'; },
         title + "Software Version                   = 0.0a\n" + zero_key + no_alpha},
        {"version 40000", [](FileInfo& i) { i.extension.software_version = 40000; },
         title + "Software Version                   = 400.0 \n" + zero_key + no_alpha},
        {"zero version letter", [](FileInfo& i) { i.extension.software_version_letter = 0; },
         title + std::string("Software Version                   = 0.0\0\n", 42) + zero_key +
             no_alpha},
        {"key colour", [](FileInfo& i) { i.extension.key_color = 0xff102030; },
         title + "Key Color: 0xff(255) Alpha, 0x10(16) Red, 0x20(32) Green, 0x30(48) Blue\n" +
             no_alpha},
        {"aspect 4/3",
         [](FileInfo& i) {
             // The ratio row needs both numbers to be non-zero: 4/3 prints as 1.333333, while 0/3
             // and 3/0 print nothing.
             i.extension.aspect_numerator = 4;
             i.extension.aspect_denominator = 3;
         },
         title + zero_key + "Pixel Aspect Ratio                 = 1.333333\n" + no_alpha},
        {"aspect 0/3", [](FileInfo& i) { i.extension.aspect_denominator = 3; },
         title + zero_key + no_alpha},
        {"aspect 3/0", [](FileInfo& i) { i.extension.aspect_numerator = 3; },
         title + zero_key + no_alpha},
        {"gamma 0/10", [](FileInfo& i) { i.extension.gamma_denominator = 10; },
         title + zero_key + "Gamma Correction                   = 0.000000\n" + no_alpha},
        {"gamma 22/0", [](FileInfo& i) { i.extension.gamma_numerator = 22; },
         title + zero_key + no_alpha},
        {"gamma 65535/1",
         [](FileInfo& i) {
             // Gamma depends on its denominator alone. Unlike the aspect ratio, 0/10 prints
             // 0.000000, while 22/0 is left out and so never divided.
             i.extension.gamma_numerator = 65535;
             i.extension.gamma_denominator = 1;
         },
         title + zero_key + "Gamma Correction                   = 65535.000000\n" + no_alpha},
        {"table offsets without tables",
         [](FileInfo& i) {
             // The table pointers are still null here, so each offset gets its row but no table
             // follows it.
             i.extension.color_correction_offset = 0x1234;
             i.extension.scan_line_offset = 0x80000000u;
         },
         title + zero_key +
             "Color Correction Offset            = 0x00001234\n"
             "Scan Line Offset                   = 0x80000000\n" +
             no_alpha},
        {"stamp",
         [](FileInfo& i) {
             i.extension.postage_stamp_offset = 0xabcdef;
             // The size row comes with the stamp's offset and pads each number to three places.
             // With an offset but no size read, as in the next case, it shows two zeros.
             i.extension.stamp_width = 64;
             i.extension.stamp_height = 200;
         },
         title + zero_key +
             "Postage Stamp Offset               = 0x00abcdef\n"
             "Postage Stamp Width, Height        =  64, 200\n" +
             no_alpha},
        {"stamp not reached", [](FileInfo& i) { i.extension.postage_stamp_offset = 0x80000000u; },
         title + zero_key +
             "Postage Stamp Offset               = 0x80000000\n"
             "Postage Stamp Width, Height        =   0,   0\n" +
             no_alpha},
    };
    for (const ReportCase& c : cases) {
        // Each case starts from a fresh area, so no change carries over into the next.
        FileInfo info = blank_area();
        c.change(info);
        EXPECT_EQ(extension_report(info), c.expected) << c.what;
    }
}

TEST(ExtensionReport, TextsWithoutAZeroBytePrintTheirFullWidthOnly) {
    // The fields lie next to each other: printing past one would show the next.
    FileInfo info = blank_area();
    // The fill leaves no zero byte in the field, so only its width of 41 can end the printing.
    std::memset(info.extension.author_name, 'A', KVF_SHORT_TEXT);
    // This fills the four comments in one go, 4 * 81 = 324 bytes, so no zero byte separates one
    // comment from the next.
    std::memset(info.extension.author_comments, 'c', sizeof info.extension.author_comments);
    std::memset(info.extension.job_name, 'J', KVF_SHORT_TEXT);
    std::memset(info.extension.software_id, 'S', KVF_SHORT_TEXT);
    const std::string comment(81, 'c');
    EXPECT_EQ(extension_report(info),
              title + "Author                             = " + std::string(41, 'A') + "\n" +
                  "Author Comments:\n" + comment + "\n" + comment + "\n" + comment + "\n" +
                  comment + "\n[End of Author Comments]\n" +
                  "Job Name/ID                        = " + std::string(41, 'J') + "\n" +
                  "Software ID                        = " + std::string(41, 'S') + "\n" + zero_key +
                  no_alpha);
}

TEST(ExtensionReport, ListsBothTablesAfterTheirOffsets) {
    FileInfo info = blank_area();
    // The scan line table carries no length of its own; the image height says how many rows are
    // listed.
    info.header.height = 3;
    // The table has 256 entries of four words each, in the order alpha, red, green, blue.
    uint16_t colors[1024] = {};
    colors[0] = 1;
    colors[1] = 2;
    colors[2] = 3;
    colors[3] = 4;
    // The last entry starts at word 255 * 4 = 1020. Its values cover the top of the 16-bit range,
    // which must print as unsigned.
    colors[1020] = 0xffff;
    colors[1021] = 0x8000;
    colors[1022] = 0x0a0b;
    colors[1023] = 0;
    // The hexadecimal column shows the offset unsigned and the decimal one shows it signed: 70000
    // is 0x00011170 in both senses, but 0xffffffff comes out as -1.
    uint32_t rows[3] = {70000, 0x80000000u, 0xffffffffu};
    info.extension.color_correction_offset = 0x20;
    info.extension.color_correction_table = colors;
    info.extension.scan_line_offset = 0x820;
    info.extension.scan_line_table = rows;

    std::string expected = title + zero_key + "Color Correction Offset            = 0x00000020\n" +
                           "Color Correction Table:\n" +
                           "Color Entry   0: 0x0001(    1) A, 0x0002(    2) R, 0x0003(    3) G, "
                           "0x0004(    4) B\n";
    // Entries 0 and 255 hold values and are written out by hand; the 254 between them are all
    // zero.
    for (int i = 1; i < 255; ++i) {
        // A line takes 84 characters and a zero byte, so it fits into 100.
        char line[100];
        std::snprintf(line, sizeof line,
                      "Color Entry %3d: 0x0000(    0) A, 0x0000(    0) R, 0x0000(    0) G, "
                      "0x0000(    0) B\n",
                      i);
        expected += line;
    }
    expected +=
        "Color Entry 255: 0xffff(65535) A, 0x8000(32768) R, 0x0a0b( 2571) G, 0x0000(    0) B\n"
        "Scan Line Offset                   = 0x00000820\n"
        "Scan Line Table:\n"
        "Scan Line      0, Offset 0x00011170(   70000)\n"
        "Scan Line      1, Offset 0x80000000(-2147483648)\n"
        "Scan Line      2, Offset 0xffffffff(      -1)\n" +
        no_alpha;
    EXPECT_EQ(extension_report(info), expected);
}

TEST(ExtensionReport, AHeightOfZeroListsTheScanLineTitleAlone) {
    FileInfo info = blank_area();
    // The pointer is not null and the one row has a value that would be seen, so only the height
    // of 0 keeps it out of the list.
    uint32_t none[1] = {12345};
    info.extension.scan_line_offset = 4;
    info.extension.scan_line_table = none;
    EXPECT_EQ(capture_stdout([&] { print_scan_line_table(info); }), "Scan Line Table:\n");
}

TEST(ExtensionReport, AlphaLineWeighsTheAttributeAgainstTheDescriptor) {
    struct Case {
        uint8_t attribute;
        uint8_t descriptor;
        const char* line;
    };
    // With attribute 0 the low four bits of the descriptor decide: 0xf0 has none of them set and
    // counts as no alpha, while 0x08 and 0x01 contradict the attribute. From 1 on the attribute
    // picks the line, and the values 5 and 255 are undefined.
    const Case cases[] = {
        {0, 0x00, "No Alpha Data Present"},
        {0, 0xf0, "No Alpha Data Present"},
        {0, 0x08, "Inconsistent Alpha Data Specification"},
        {0, 0x01, "Inconsistent Alpha Data Specification"},
        {1, 0x08, "Alpha Data Undefined and Can Be Ignored"},
        {2, 0x00, "Alpha Data Undefined but Should Be Retained"},
        {3, 0x00, "Useful Alpha Data Present"},
        {4, 0x0f, "Pre-Multiplied Alpha Data Present"},
        {5, 0x00, "Undefined Alpha Attribute Field"},
        {255, 0x08, "Undefined Alpha Attribute Field"},
    };
    for (const Case& c : cases) {
        FileInfo info = blank_area();
        info.extension.alpha_attribute = c.attribute;
        info.header.image_descriptor = c.descriptor;
        EXPECT_EQ(extension_report(info), title + zero_key + c.line + "\n")
            << int{c.attribute} << " with " << int{c.descriptor};
    }
}

TEST(Month, NamesMonthsOneToTwelveAndAnythingElseIsAnError) {
    // The index is the month, so the array carries the error text at both ends, for 0 and for 13.
    const char* names[] = {"Month Error", "January",  "February", "March",      "April",
                           "May",         "June",     "July",     "August",     "September",
                           "October",     "November", "December", "Month Error"};
    for (uint16_t month = 0; month <= 13; ++month) {
        EXPECT_EQ(capture_stdout([&] { print_month(month); }), names[month]);
    }
    EXPECT_EQ(capture_stdout([] { print_month(65535); }), "Month Error");
}

TEST(BlankText, OnlyEmptyTextOrSpacesAndTabsAreBlank) {
    // Only spaces and tabs count as blank, not line ends. The last text needs its length of 4 to
    // keep the x behind the zero byte, which must be ignored because the text ends before it.
    const std::pair<std::string, bool> cases[] = {
        {"", true},    {" ", true},    {"\t\t ", true},
        {"x", false},  {"  x", false}, {"x  ", false},
        {"\n", false}, {" \r", false}, {std::string("  \0x", 4), true},
    };
    for (const auto& [text, blank] : cases) {
        // The field starts as zeros, so each shorter text copied into it is closed by a zero byte.
        char field[41] = {};
        std::memcpy(field, text.data(), text.size());
        EXPECT_EQ(is_blank_text(field, sizeof field), blank) << '"' << text << '"';
    }
    // Without a zero byte the whole width decides.
    char full[41];
    std::memset(full, ' ', sizeof full);
    EXPECT_TRUE(is_blank_text(full, sizeof full));
    // The last byte of the width still counts, so a loop that stopped one byte early would fail
    // here.
    full[40] = 'x';
    EXPECT_FALSE(is_blank_text(full, sizeof full));
}
