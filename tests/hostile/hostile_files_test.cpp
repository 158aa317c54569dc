// Chosen hostile files, each with the whole output both built programs
// must print: cuts inside each area, areas that run past the end of the
// file, offsets at and past the end or with bit 31 set, the largest
// scan-line table, and texts without a zero byte or with control bytes.
#include <cstdio>
#include <functional>
#include <string>

#include "hostile_support.h"

namespace {

// Swaps the first occurrence of a line in an expected report. A missing line fails the test but
// does not stop it, so the guard below is needed: replace() with npos would throw.
std::string replace_line(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Builds the file just to learn its length. Callers add their areas before asking, then place an
// offset relative to the result, so the length must not depend on the offset's value.
uint32_t size_of(const KvfFixture& f) {
    KvfLayout layout;
    build_kvf(f, &layout);
    return static_cast<uint32_t>(layout.file_size);
}

// One file with the tail of the output expected from each program. check() adds the banner and the
// line naming the file, so the cases hold what follows them.
struct FileCase {
    std::string name;
    Bytes bytes;
    std::string kvfinfo;  // after the banner and the "KVF File:" line
    std::string minishow; // after the banner and the "Image File:" line
};

// Gives each test its own folder, in which both programs run, and removes it afterwards.
class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override { runner = runner_in_new_folder(); }
    void TearDown() override { remove_tree(runner.folder); }

    // Writes the case's bytes to f.kvf and runs both programs on it, comparing the whole output.
    // The file is passed by its bare name, so the temporary folder does not appear in the expected
    // text.
    void check(const FileCase& c) {
        SCOPED_TRACE(c.name);
        write_bytes(runner.folder + "/f.kvf", c.bytes);
        const RunResult info = runner.kvfinfo({"f.kvf"});
        expect_normal_end(info, c.name);
        EXPECT_EQ(info.out, kvfinfo_banner + "KVF File: f.kvf\n" + c.kvfinfo);
        const RunResult show = runner.minishow({"f.kvf"});
        expect_normal_end(show, c.name);
        EXPECT_EQ(show.out, minishow_banner + "Image File: f.kvf\n" + c.minishow);
    }
    HostileRun runner;
};

// Keeps the first `length` bytes of the built file. A length beyond the file's end would append
// zeros instead of cutting, so callers stay inside it.
Bytes cut(const KvfFixture& f, size_t length) {
    Bytes bytes = build_kvf(f);
    bytes.resize(length);
    return bytes;
}

TEST_F(HostileFiles, ACutInsideAnyAreaLeavesAShortPlainFile) {
    KvfLayout layout;
    // The layout of the uncut file supplies the area offsets from which the cuts below are
    // measured.
    const Bytes whole = build_kvf(hostile_full(), &layout);
    const std::string plain = hostile_header_report + wrong_plain_size;
    // Cut after 11 bytes: the Y origin keeps its low byte 0x78, every later
    // field and the whole ID read as 0.
    std::string header_cut = hostile_header_report;
    // The origins are 0x1234 and 0x5678. Eleven bytes reach the low byte of the second, so 22136
    // becomes 0x78, which is 120.
    header_cut = replace_line(header_cut, "Image X-Origin, Y-Origin =  04660, 22136\n",
                              "Image X-Origin, Y-Origin =  04660, 00120\n");
    header_cut = replace_line(header_cut, "Image Width, Height      =  00004, 00003\n",
                              "Image Width, Height      =  00000, 00000\n");
    header_cut = replace_line(header_cut, "Image Pixel Depth        = 0x0008 (    8)\n",
                              "Image Pixel Depth        = 0x0000 (    0)\n");
    header_cut = replace_line(header_cut, "  HOSTILE\n", "  \n");
    // Files of 11 and 21 bytes are too short for the seek to the footer, and both programs report
    // that. The later cuts leave room for the seek but no whole footer at the end, so the file
    // counts as a plain one; losing the signature's last byte is enough. In the 21-byte file, 18
    // bytes of header leave three for the ID, hence HOS.
    const FileCase cases[] = {
        {"inside the header", cut(hostile_full(), 11), header_cut + footer_seek_error,
         footer_seek_error},
        {"inside the image ID", cut(hostile_full(), 21),
         replace_line(hostile_header_report, "  HOSTILE\n", "  HOS\n") + footer_seek_error,
         footer_seek_error},
        {"inside the stamp", cut(hostile_full(), layout.postage_stamp_offset + 3), plain,
         not_extended},
        {"inside the colour-correction table",
         cut(hostile_full(), layout.color_correction_offset + 1001), plain, not_extended},
        {"inside the scan-line table", cut(hostile_full(), layout.scan_line_offset + 5), plain,
         not_extended},
        {"inside the extension area's fields", cut(hostile_full(), layout.extension_offset + 200),
         plain, not_extended},
        {"inside the footer's offsets", cut(hostile_full(), layout.footer_offset + 6), plain,
         not_extended},
        {"inside the footer's signature", cut(hostile_full(), whole.size() - 1), plain,
         not_extended},
    };
    for (const FileCase& c : cases) check(c);
}

// The footer stays whole; an area starts so close to the end that the
// footer's own bytes and then zeros fill it.
TEST_F(HostileFiles, AnAreaThatRunsPastTheEndReadsTheFootersBytesAndThenZeros) {
    std::vector<FileCase> cases;
    {
        // The area's first ten bytes are "RE-XFILE.\0": size 0x4552, then
        // the author name "-XFILE.".
        KvfFixture f = hostile_extended();
        // The ten bytes give two for the size, 'R' and 'E', read low byte first as 0x4552 or
        // 17746, and eight for the author, ending in the signature's zero. The remaining fields
        // lie past the end and are reported as zeros.
        f.extension_offset = size_of(f) - 10;
        cases.push_back(
            {"extension area", build_kvf(f),
             hostile_header_report +
                 "***** Extended KVF Fields *****\n"
                 "Quintovare KVF File Format Version = UNKNOWN, extension size = 17746\n"
                 "Author                             = -XFILE.\n" +
                 zero_version_line + zero_key_color + "No Alpha Data Present\n",
             no_stamp});
    }
    {
        // Entry 0 is "-XFILE.\0" as four words; the rest lies past the end.
        KvfFixture f = hostile_extended();
        // The table is set before size_of() runs, so the measured length is that of the file
        // finally built.
        f.color_correction = std::vector<uint16_t>{};
        // Eight bytes make exactly one entry of four 16-bit words: '-' and 'X' are 0x2d and 0x58,
        // giving 0x582d, and the last word is '.' with the zero, 0x002e.
        const uint32_t offset = size_of(f) - 8;
        f.color_correction_offset = offset;
        cases.push_back({"colour-correction table", build_kvf(f),
                         hostile_header_report +
                             default_extension_report(color_offset_line(offset) +
                                                      color_listing(0x582d, 0x4946, 0x454c, 0x2e)),
                         no_stamp});
    }
    {
        // Entry 0 is "LE.\0"; entries 1 and 2 lie past the end.
        KvfFixture f = hostile_extended();
        f.scan_lines = std::vector<uint32_t>{};
        // Four bytes make one 32-bit entry: 'L', 'E', '.' and zero are 0x4c, 0x45, 0x2e and 0x00,
        // low byte first 0x002e454c. The image height of 3 asks for two more entries.
        const uint32_t offset = size_of(f) - 4;
        f.scan_line_offset = offset;
        cases.push_back({"scan-line table", build_kvf(f),
                         hostile_header_report +
                             default_extension_report(
                                 scan_offset_line(offset) + "Scan Line Table:\n" +
                                 scan_line(0, 0x002e454c) + scan_line(1, 0) + scan_line(2, 0)),
                         no_stamp});
    }
    {
        // Width 'L' (76) and height 'E' (69): all rows but the first's
        // first two bytes lie past the end and are drawn as zeros.
        KvfFixture f = hostile_extended();
        f.stamp = KvfFixtureStamp{2, 2, {1, 2, 3, 4}};
        // Two of the four bytes are the stamp's width and height, which leaves '.' and the zero as
        // the start of the first row. The viewer has a stamp to draw, so it prints nothing more.
        const uint32_t offset = size_of(f) - 4;
        f.postage_stamp_offset = offset;
        cases.push_back(
            {"stamp", build_kvf(f),
             hostile_header_report + default_extension_report(stamp_lines(offset, " 76,  69")),
             ""});
    }
    for (const FileCase& c : cases) check(c);
}

// Reading past the end is not an error for these programs, but a refused seek is. The boundary is
// bit 31: as signed 32-bit numbers, 0x80000000 and 0xffffffff are negative.
TEST_F(HostileFiles, OffsetsAtOrPastTheEndReadZerosAndOffsetsWithBit31FailTheirSeek) {
    // Describes one area whose offset is moved, with the output for each outcome. Most texts are
    // functions because they quote the offset in use.
    struct Area {
        const char* name;
        // Adds the area if the fixture lacks it and sets its offset. It runs on a fresh fixture
        // for each offset, and once on a probe to measure the file.
        std::function<void(KvfFixture&, uint32_t)> point;
        // Outputs for an offset the seek reaches (only zeros there) and for
        // one it refuses.
        std::function<std::string(uint32_t)> kvfinfo_zeros, kvfinfo_refused;
        // A plain string is enough here, since the viewer does not print an offset it could reach.
        std::string minishow_zeros;
        std::function<std::string(uint32_t)> minishow_refused;
    };
    // An extension area of zeros has size 0, so its version is UNKNOWN. The report does not
    // mention the offset, so the argument is unused.
    const auto zero_extension = [](uint32_t) {
        return "***** Extended KVF Fields *****\n"
               "Quintovare KVF File Format Version = UNKNOWN, extension size = 0\n" +
               zero_version_line + zero_key_color + "No Alpha Data Present\n";
    };
    const Area areas[] = {
        {"extension area", [](KvfFixture& f, uint32_t at) { f.extension_offset = at; },
         zero_extension,
         [](uint32_t at) {
             return "Error seeking to Extended KVF Area, offset = " + hex_offset(at) + "\n";
         },
         no_stamp,
         [](uint32_t at) {
             // The viewer has to read the extension area to find the stamp, so it prints the same
             // error as kvfinfo.
             return "Error seeking to Extended KVF Area, offset = " + hex_offset(at) + "\n";
         }},
        {"colour-correction table",
         [](KvfFixture& f, uint32_t at) {
             f.color_correction = std::vector<uint16_t>{};
             f.color_correction_offset = at;
         },
         [](uint32_t at) {
             return default_extension_report(color_offset_line(at) + color_listing(0, 0, 0, 0));
         },
         [](uint32_t at) {
             // The seek error comes before the extension report. The report still gives the
             // table's offset but leaves out its listing.
             return "Error seeking to Color Correction Table, offset = " + hex_offset(at) + "\n" +
                    default_extension_report(color_offset_line(at));
         },
         no_stamp, [](uint32_t) { return no_stamp; }},
        {"postage stamp",
         [](KvfFixture& f, uint32_t at) {
             f.stamp = KvfFixtureStamp{2, 2, {1, 2, 3, 4}};
             f.postage_stamp_offset = at;
         },
         [](uint32_t at) { return default_extension_report(stamp_lines(at, "  0,   0")); },
         [](uint32_t at) {
             // A refused stamp is still reported with its offset and a size of 0 by 0, the same
             // lines as for a stamp of zeros; the error line in front tells the two apart.
             return "Error seeking to Postage Stamp, offset = " + hex_offset(at) + "\n" +
                    default_extension_report(stamp_lines(at, "  0,   0"));
         },
         "",
         [](uint32_t at) {
             return "Error seeking to Postage Stamp, offset = " + hex_offset(at) + "\n";
         }},
        {"scan-line table",
         [](KvfFixture& f, uint32_t at) {
             f.scan_lines = std::vector<uint32_t>{};
             f.scan_line_offset = at;
         },
         [](uint32_t at) {
             // The number of entries comes from the image height, not from the table, so three
             // zero entries are listed even though nothing was stored.
             return default_extension_report(scan_offset_line(at) + "Scan Line Table:\n" +
                                             scan_line(0, 0) + scan_line(1, 0) + scan_line(2, 0));
         },
         [](uint32_t at) {
             return "Error seeking to Scan Line Table, offset = " + hex_offset(at) + "\n" +
                    default_extension_report(scan_offset_line(at));
         },
         no_stamp, [](uint32_t) { return no_stamp; }},
        {"developer directory",
         [](KvfFixture& f, uint32_t at) {
             // The directory really holds two entries, so a count of 0 in the output shows that it
             // was read at the moved offset.
             f.developer_area = developer_directory(2);
             f.developer_offset = at;
         },
         [](uint32_t) {
             return default_extension_report("") +
                    "Developer Area Specified:\nDeveloper Directory contains 0 Entries\n";
         },
         [](uint32_t at) {
             // Unlike the tables and the stamp, the directory is sought after the extension report
             // is printed, so its error follows the heading instead of leading the report.
             return default_extension_report("") +
                    "Developer Area Specified:\nError seeking to Developer Area, offset = " +
                    hex_offset(at) + "\n";
         },
         no_stamp, [](uint32_t) { return no_stamp; }},
    };
    for (const Area& area : areas) {
        // The probe has the area in place, so its length is that of the files built below; the
        // offset of 0 is a placeholder.
        KvfFixture probe = hostile_extended();
        area.point(probe, 0);
        const uint32_t end = size_of(probe);
        // The first offset with no byte behind it, the one after, and the largest with bit 31
        // clear.
        for (uint32_t at : {end, end + 1, 0x7fffffffu}) {
            KvfFixture f = hostile_extended();
            area.point(f, at);
            check({std::string(area.name) + " at " + hex_offset(at), build_kvf(f),
                   hostile_header_report + area.kvfinfo_zeros(at), area.minishow_zeros});
        }
        // The smallest and the largest offset with bit 31 set.
        for (uint32_t at : {0x80000000u, 0xffffffffu}) {
            KvfFixture f = hostile_extended();
            area.point(f, at);
            check({std::string(area.name) + " at " + hex_offset(at), build_kvf(f),
                   hostile_header_report + area.kvfinfo_refused(at), area.minishow_refused(at)});
        }
    }
}

// 65535 is the largest height a 16-bit field can hold, which gives the longest table.
TEST_F(HostileFiles, AHeightOf65535ListsEveryScanLineEntry) {
    KvfFixture f = hostile_extended();
    // With no width the rows hold no pixels, so the file needs no image data for its 65535 rows.
    f.header.width = 0;
    f.header.height = 65535;
    std::vector<uint32_t> entries(65535);
    // The row number fills both halves of its entry: row 2 holds 0x00020002 and the last row,
    // 65534, holds 0xfffefffe. No two entries match, so a skipped, repeated or half-read one
    // changes the listing.
    for (uint32_t row = 0; row < entries.size(); ++row) entries[row] = row * 0x10001u;
    // This has to stay a copy, because the expected listing below is built from the same vector.
    f.scan_lines = entries;
    KvfLayout layout;
    const Bytes bytes = build_kvf(f, &layout);

    std::string listing = "Scan Line Table:\n";
    for (uint32_t row = 0; row < entries.size(); ++row) listing += scan_line(row, entries[row]);
    check({"height 65535", bytes,
           replace_line(hostile_header_report, "Image Width, Height      =  00004, 00003\n",
                        "Image Width, Height      =  00000, 65535\n") +
               default_extension_report(scan_offset_line(layout.scan_line_offset) + listing),
           no_stamp});
}

TEST_F(HostileFiles, TextsArePrintedAsStoredAndNeverPastTheirField) {
    KvfFixture f = hostile_extended();
    // An ID of every byte value 1 to 255, control bytes and line ends included.
    f.image_id.clear();
    // The counter is an int because a uint8_t could not pass 255 and the loop would not end. The
    // 255 bytes also fill the one-byte ID length.
    for (int c = 1; c <= 255; ++c) f.image_id.push_back(static_cast<uint8_t>(c));
    // Full-width texts: no zero byte, and the next field's text follows at once.
    const std::string author = "\x01\x1b[7m author \x7f\x80\xe9\xff" + std::string(24, 'a');
    const std::string first = "\t\r\x02 first line " + std::string(66, 'c');
    // 40 spaces and 41 tabs also fill the 81-byte field. The expected report goes straight from
    // the first comment to the third, so a line of nothing but blanks is left out.
    const std::string blank = std::string(40, ' ') + std::string(41, '\t');
    const std::string third = std::string(80, '3') + "\xfe";
    const std::string job(41, 'J');
    // Two bytes and 39 letters fill the 41-byte field.
    const std::string software = "\xc3\xa9" + std::string(39, 's');
    // The escapes make these lengths easy to miscount, and a shorter text would leave a zero byte
    // in its field, so the test would no longer show that printing stops at the field's width. The
    // author is 17 bytes plus 24 letters, the first comment 15 plus 66.
    ASSERT_EQ(author.size(), 41u);
    ASSERT_EQ(first.size(), 81u);
    f.extension->author_name = author;
    f.extension->author_comments[0] = first;
    f.extension->author_comments[1] = blank;
    f.extension->author_comments[2] = third;
    f.extension->job_name = job;
    f.extension->software_id = software;

    const std::string id(f.image_id.begin(), f.image_id.end());
    // Both the length and the text of the ID change: 7 becomes 255, and the raw bytes, line ends
    // included, take the place of HOSTILE.
    const std::string header =
        replace_line(replace_line(hostile_header_report, "ID Field Length          =   7\n",
                                  "ID Field Length          = 255\n"),
                     "  HOSTILE\n", "  " + id + "\n");
    // Each text is followed directly by a newline. Reading beyond a field would add the start of
    // the next one, such as the first comment after the author, and the comparison would fail.
    check({"texts", build_kvf(f),
           header +
               "***** Extended KVF Fields *****\n"
               "Quintovare KVF File Format Version = 2.0\n"
               "Author                             = " +
               author +
               "\n"
               "Author Comments:\n" +
               first + "\n" + third +
               "\n"
               "[End of Author Comments]\n"
               "Job Name/ID                        = " +
               job +
               "\n"
               "Software ID                        = " +
               software + "\n" + zero_key_color + "No Alpha Data Present\n",
           no_stamp});
}

} // namespace
