// The scan on the fixtures of kvfinfo's --check and --json tests and on
// the samples: the problems (codes, severities, messages byte for byte,
// order) and the verdict kvfinfo reports for each; on every cut of an
// extended file, problems and verdict as the one code table gives them;
// the areas in file order; stopping at the first error; a failed read.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "full_extended_fixture.h"
#include "reader/source.h"
#include "kvf_builder.h"
#include "reader/reader.h"
#include "reader_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Compares the whole list at once, so a missing, extra or reordered problem fails as well as a
// changed message. A failed ASSERT leaves this function only; the calling test goes on.
void expect_findings(const Bytes& bytes, const std::string& name, KvfVerdict verdict,
                     const Lines& problems) {
    const ReaderHandle reader = reader_on_bytes(bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(problem_lines(reader.get()), problems) << name;
    EXPECT_EQ(kvf_verdict(reader.get()), verdict) << name;
}

// One row of the table below. The file is held as a function, so it is built when its case runs.
// The name becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct FixtureCase {
    const char* name;
    std::function<Bytes()> bytes;
    KvfVerdict verdict;
    Lines problems;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in its messages.
// Without it the struct would be shown as raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

// Starts from the default fixture, 4 x 3 pixels of 24 bits without an image ID: 18 header bytes +
// 36 pixel bytes = the 54 that the size messages below mention.
Bytes plain(const std::function<void(KvfFixture&)>& change) {
    KvfFixture f;
    change(f);
    return build_kvf(f);
}

// Starts from the version 2.0 fixture: 18 header bytes + 36 of pixels + 495 of extension area + 26
// of footer = 575, the file length in most messages below. A change that adds bytes changes that
// number too.
Bytes extended(const std::function<void(KvfFixture&)>& change) {
    KvfFixture f = extended_fixture();
    change(f);
    return build_kvf(f);
}

// Copies the characters alone, without a terminating zero, so the text case below is 41 bytes
// long.
Bytes text(const std::string& content) { return Bytes(content.begin(), content.end()); }

// The fixtures of kvfinfo's --check and --json tests, and a few more, with
// what kvfinfo --check reports for each.
const FixtureCase fixture_cases[] = {
    {"PlainValid", [] { return build_kvf(KvfFixture{}); }, KVF_VERDICT_VALID, {}},
    {"FullExtended", [] { return build_kvf(full_extended()); }, KVF_VERDICT_VALID, {}},
    {"Empty",
     [] { return Bytes(); },
     KVF_VERDICT_NOT_KVF,
     {"error short-file: the file is 0 bytes long, shorter than the 18-byte header"}},
    {"SeventeenBytes",
     [] { return Bytes(17, 1); },
     KVF_VERDICT_NOT_KVF,
     {"error short-file: the file is 17 bytes long, shorter than the 18-byte header"}},
    {"TwentyFiveBytes", [] { return Bytes(25, 0); }, KVF_VERDICT_VALID, {}},
    {"TextFile",
     [] { return text("This is a plain text file, not an image.\n"); },
     KVF_VERDICT_NOT_KVF,
     {"error image-id-past-end: the image ID (84 bytes at offset 18) ends at 102, past the end of the 41-byte file",
      "error implausible-header: color_map_type is 104, not 0 or 1",
      "error implausible-header: image_type 105 is not defined",
      "error implausible-header: pixel_depth is 116, not 1, 8, 15, 16, 24 or 32"}},
    {"ColorMapType2",
     [] { return plain([](KvfFixture& f) { f.header.color_map_type = 2; }); },
     KVF_VERDICT_NOT_KVF,
     {"error implausible-header: color_map_type is 2, not 0 or 1"}},
    {"UndefinedPlainType",
     [] { return plain([](KvfFixture& f) { f.header.image_type = 7; }); },
     KVF_VERDICT_NOT_KVF,
     {"error implausible-header: image_type 7 is not defined"}},
    {"OddDepth",
     [] {
         // Type 10 is run-length data, which extends to the end of the file whatever the
         // dimensions, so the bad depth is the one problem and no size mismatch joins it.
         return plain([](KvfFixture& f) {
             f.header.image_type = 10;
             f.header.pixel_depth = 13;
         });
     },
     KVF_VERDICT_NOT_KVF,
     {"error implausible-header: pixel_depth is 13, not 1, 8, 15, 16, 24 or 32"}},
    {"TrueColourDepth0",
     [] { return plain([](KvfFixture& f) { f.header.pixel_depth = 0; }); },
     KVF_VERDICT_NOT_KVF,
     {"error implausible-header: pixel_depth is 0, not 1, 8, 15, 16, 24 or 32"}},
    {"OneBitBlackAndWhite",
     [] {
         // A depth of 1 is among the accepted ones, and no size mismatch is expected although the
         // case supplies an empty pixel vector.
         return plain([](KvfFixture& f) {
             f.header.image_type = 3;
             f.header.pixel_depth = 1;
             f.pixels = Bytes();
         });
     },
     KVF_VERDICT_VALID,
     {}},
    {"ZeroWidth",
     [] {
         // One zero dimension is enough to make the header implausible. The message gives both, so
         // the untouched height of 3 appears in it.
         return plain([](KvfFixture& f) {
             f.header.image_type = 10;
             f.header.width = 0;
         });
     },
     KVF_VERDICT_NOT_KVF,
     {"error implausible-header: the image is 0 x 3 pixels"}},
    {"OddMapEntry",
     [] {
         // The entry size is judged here with a colour map declared: type 9 and color_map_type 1
         // are both acceptable, which leaves the 9-bit entry as the only fault.
         return plain([](KvfFixture& f) {
             f.header.image_type = 9;
             f.header.color_map_type = 1;
             f.header.color_map_entry_size = 9;
         });
     },
     KVF_VERDICT_NOT_KVF,
     {"error implausible-header: color_map_entry_size is 9, not 15, 16, 24 or 32"}},
    {"ImageIdPastEnd",
     [] {
         // The header claims 250 ID bytes, but only 20 bytes follow it: the file ends at 18 + 20 =
         // 38 and the ID would end at 18 + 250 = 268. The header is plausible in itself, so the
         // verdict is damaged and not "not KVF".
         return plain([](KvfFixture& f) {
             f.header.image_type = 10;
             f.header.id_length = 250;
             f.pixels = Bytes(20, 7);
         });
     },
     KVF_VERDICT_DAMAGED,
     {"error image-id-past-end: the image ID (250 bytes at offset 18) ends at 268, past the end of the 38-byte file"}},
    {"SizeMismatch",
     [] { return plain([](KvfFixture& f) { f.pixels = Bytes(37, 1); }); },
     KVF_VERDICT_DAMAGED,
     {"error size-mismatch: the file is 55 bytes long; its header calls for 54"}},
    {"NotKvfAndSizeMismatch",
     [] {
         // Two independent faults: the map type, and 18 + 5 = 23 bytes where 54 are called for.
         // Both are reported, and the verdict is the graver of the two.
         return plain([](KvfFixture& f) {
             f.header.color_map_type = 3;
             f.pixels = Bytes(5, 0);
         });
     },
     KVF_VERDICT_NOT_KVF,
     {"error implausible-header: color_map_type is 3, not 0 or 1",
      "error size-mismatch: the file is 23 bytes long; its header calls for 54"}},
    {"ExtensionPastEnd",
     [] { return extended([](KvfFixture& f) { f.extension_offset = 100; }); },
     KVF_VERDICT_DAMAGED,
     {"error extension-past-end: the extension area (495 bytes at offset 100) ends at 595, past the end of the 575-byte file"}},
    {"ColorCorrectionPastEnd",
     [] { return extended([](KvfFixture& f) { f.color_correction_offset = 1000000; }); },
     KVF_VERDICT_DAMAGED,
     {"error color-correction-past-end: the colour-correction table (2048 bytes at offset 1000000) ends at 1002048, past the end of the 575-byte file"}},
    {"StampSizePastEnd",
     [] { return extended([](KvfFixture& f) { f.postage_stamp_offset = 0xfffffff0; }); },
     KVF_VERDICT_DAMAGED,
     {"error postage-stamp-past-end: the postage stamp's size (2 bytes at offset 4294967280) ends at 4294967282, past the end of the 575-byte file"}},
    {"StampPixelsPastEnd",
     [] {
         KvfFixture f = extended_fixture();
         // The first build measures the file: 575 bytes, so the stamp starts at 571. Its two size
         // bytes fit and are read from the footer as 76 and 69. The pixels then start at 573 and
         // need 76 x 69 x 3 = 15732 bytes, ending at 16305. The size check passes and the pixel
         // check fails.
         f.postage_stamp_offset = static_cast<uint32_t>(build_kvf(f).size() - 4);
         return build_kvf(f);
     },
     KVF_VERDICT_DAMAGED,
     {"error postage-stamp-past-end: the postage stamp's 76 x 69 pixels (15732 bytes at offset 573) end at 16305, past the end of the 575-byte file"}},
    {"ScanLineTablePastEnd",
     [] { return extended([](KvfFixture& f) { f.scan_line_offset = 5000; }); },
     KVF_VERDICT_DAMAGED,
     {"error scan-line-table-past-end: the scan-line table (12 bytes at offset 5000) ends at 5012, past the end of the 575-byte file"}},
    {"ScanLinesPastEnd",
     [] {
         // The three entries add 12 bytes, hence 587. Offset 18 lies inside the file and the other
         // two do not; one problem covers both, with their count and the first bad row, counted
         // from 0.
         return extended([](KvfFixture& f) {
             f.scan_lines = std::vector<uint32_t>{18, 70000, 90000};
         });
     },
     KVF_VERDICT_DAMAGED,
     {"error scan-line-past-end: 2 of 3 scan-line entries point at or past the end of the 587-byte file; the first is row 1, offset 70000"}},
    {"ManyScanLinesPastEnd",
     [] {
         // Each row is 3 bytes, so the file is 18 + 2100 + 2800 for the table + 495 + 26 = 5439.
         // Offset 0 is inside the file and raises nothing. The bad entries are at row 300 and at
         // the very last row, so a scan that stopped early would count one, and both values need
         // unsigned comparison.
         return extended([](KvfFixture& f) {
             f.header.height = 700;
             f.header.width = 1;
             f.scan_lines = std::vector<uint32_t>(700, 0);
             (*f.scan_lines)[300] = 0xffffffff;
             (*f.scan_lines)[699] = 1u << 31;
         });
     },
     KVF_VERDICT_DAMAGED,
     {"error scan-line-past-end: 2 of 700 scan-line entries point at or past the end of the 5439-byte file; the first is row 300, offset 4294967295"}},
    {"DeveloperDirectoryPastEnd",
     [] { return extended([](KvfFixture& f) { f.developer_offset = 0x80000000; }); },
     KVF_VERDICT_DAMAGED,
     {"error developer-directory-past-end: the developer directory's entry count (2 bytes at offset 2147483648) ends at 2147483650, past the end of the 575-byte file"}},
    {"LargeExtended",
     [] { return extended([](KvfFixture& f) { f.pixels = Bytes(70000, 5); }); },
     KVF_VERDICT_VALID,
     {}},
    {"ExtensionSize400",
     [] { return extended([](KvfFixture& f) { f.extension->extension_size = 400; }); },
     KVF_VERDICT_VALID,
     {"warning extension-size: extension_size is 400, not 495"}},
    {"InconsistentAlpha",
     [] { return extended([](KvfFixture& f) { f.header.image_descriptor = 0x08; }); },
     KVF_VERDICT_VALID,
     {"warning inconsistent-alpha: alpha_attribute is 0 (no alpha data) but the image descriptor gives 8 attribute bits"}},
    {"BadMonth",
     [] {
         // The day is a valid one, so the month alone, one past 12, makes the date bad.
         return extended([](KvfFixture& f) {
             f.extension->save_month = 13;
             f.extension->save_day = 2;
         });
     },
     KVF_VERDICT_VALID,
     {"warning bad-date: the save date is month 13, day 2, 0:0:0"}},
    {"BadSecond",
     [] {
         // Month and day are given valid values first: with the month left at 0 the file counts as
         // having no date, as the AnyDayWithoutDate case shows. That leaves second 60, one past
         // the highest allowed, as the fault.
         return extended([](KvfFixture& f) {
             f.extension->save_month = 1;
             f.extension->save_day = 1;
             f.extension->save_second = 60;
         });
     },
     KVF_VERDICT_VALID,
     {"warning bad-date: the save date is month 1, day 1, 0:0:60"}},
    {"AnyDayWithoutDate",
     [] { return extended([](KvfFixture& f) { f.extension->save_day = 99; }); },
     KVF_VERDICT_VALID,
     {}},
    {"UndefinedExtendedType",
     [] { return extended([](KvfFixture& f) { f.header.image_type = 40; }); },
     KVF_VERDICT_VALID,
     {"warning undefined-image-type: image_type 40 is not defined"}},
    {"ErrorsBeforeWarnings",
     [] {
         // One warning and one error together: the error must be listed first, and it alone makes
         // the file damaged.
         return extended([](KvfFixture& f) {
             f.extension->extension_size = 7;
             f.scan_line_offset = 5000;
         });
     },
     KVF_VERDICT_DAMAGED,
     {"error scan-line-table-past-end: the scan-line table (12 bytes at offset 5000) ends at 5012, past the end of the 575-byte file",
      "warning extension-size: extension_size is 7, not 495"}},
    {"EveryExtensionProblem",
     [] {
         // Seven faults in one file fix the complete order: the four areas past the end, in the
         // order colour table, stamp, scan-line table, directory, then the three warnings. The
         // date is bad because month 2 comes with day 0. None of the changes adds bytes, so the
         // length stays 575.
         return extended([](KvfFixture& f) {
             f.header.image_descriptor = 0x04;
             f.extension->extension_size = 1;
             f.extension->save_month = 2;
             f.color_correction_offset = 9000;
             f.postage_stamp_offset = 9100;
             f.scan_line_offset = 9200;
             f.developer_offset = 9300;
         });
     },
     KVF_VERDICT_DAMAGED,
     {"error color-correction-past-end: the colour-correction table (2048 bytes at offset 9000) ends at 11048, past the end of the 575-byte file",
      "error postage-stamp-past-end: the postage stamp's size (2 bytes at offset 9100) ends at 9102, past the end of the 575-byte file",
      "error scan-line-table-past-end: the scan-line table (12 bytes at offset 9200) ends at 9212, past the end of the 575-byte file",
      "error developer-directory-past-end: the developer directory's entry count (2 bytes at offset 9300) ends at 9302, past the end of the 575-byte file",
      "warning extension-size: extension_size is 1, not 495",
      "warning inconsistent-alpha: alpha_attribute is 0 (no alpha data) but the image descriptor gives 4 attribute bits",
      "warning bad-date: the save date is month 2, day 0, 0:0:0"}},
    {"ExtendedDepth7",
     [] { return extended([](KvfFixture& f) { f.header.pixel_depth = 7; }); },
     KVF_VERDICT_DAMAGED,
     {"error implausible-extended-header: pixel_depth is 7, not 1, 8, 15, 16, 24 or 32"}},
    {"ShortFooter",
     [] { return extended([](KvfFixture& f) { f.signature = {'Q', 'U', 'I', 'N', 'T', 'O'}; }); },
     KVF_VERDICT_DAMAGED,
     {"error size-mismatch: the file is 563 bytes long; its header calls for 54"}},
    {"ColorMapped",
     [] {
         // An uncompressed colour-mapped file with an image ID: 18 + 3 ID bytes + 4 map entries x
         // 3 bytes + 12 one-byte pixels = 45. Every part has to be counted for the size to match
         // and the file to be valid.
         return plain([](KvfFixture& f) {
             f.header.image_type = 1;
             f.header.color_map_type = 1;
             f.header.color_map_length = 4;
             f.header.color_map_entry_size = 24;
             f.header.pixel_depth = 8;
             f.image_id = {'m', 'a', 'p'};
         });
     },
     KVF_VERDICT_VALID,
     {}},
};

// The fixture holds no state; it only carries the parameter. Instantiated tests get the prefix
// Fixtures/, so they stay apart from the plain tests that share the name ScanFindings.
class ScanFindings : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ScanFindings, AreTheProblemsMessagesOrderAndVerdictKvfinfoReports) {
    const FixtureCase& c = GetParam();
    expect_findings(c.bytes(), c.name, c.verdict, c.problems);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScanFindings, ::testing::ValuesIn(fixture_cases),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                             // Names each test after its case instead of its index, so a single
                             // fixture can be picked with a filter.
                             return std::string(info.param.name);
                         });

TEST(ScanFindings, OnTheSamplesNoProblem) {
    for (const char* name : {"colormapped.kvf", "extended.kvf", "truecolor.kvf"}) {
        const Bytes bytes = read_bytes(std::string(SAMPLES_DIR) + "/" + name);
        // An empty buffer would be reported as a short-file problem, so an empty read stops here
        // with the sample's name instead.
        ASSERT_FALSE(bytes.empty()) << name;
        expect_findings(bytes, name, KVF_VERDICT_VALID, {});
    }
}

// Every length from 0 to the whole file: each area in turn runs past the
// end, then the footer disappears and the file turns plain.  Each problem
// has its code's severity from the table and a one-line message, errors
// come first, the verdict is the greatest its errors give, and an extended
// file is never "not KVF".
TEST(ScanFindings, OnEveryCutOfAnExtendedFileFollowTheCodeTable) {
    const Bytes whole = build_kvf(full_extended());
    // The upper bound is inclusive: the last round takes the uncut file, and the check at the end
    // of the loop expects it to be valid.
    for (size_t length = 0; length <= whole.size(); ++length) {
        const Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(length));
        const ReaderHandle reader = reader_on_bytes(bytes);
        ASSERT_TRUE(reader);
        const std::string name = "cut at " + std::to_string(length);
        // Asked of the reader for each cut, because losing the end of the footer turns the file
        // plain, and the same problem code can then give another verdict.
        const int extended = kvf_is_extended(reader.get());
        // With no error the verdict stays at this starting value; the loop below can only raise
        // it.
        KvfVerdict verdict = KVF_VERDICT_VALID;
        bool warnings_began = false;
        for (size_t i = 0; i < kvf_problem_count(reader.get()); ++i) {
            const KvfProblem* p = kvf_problem(reader.get(), i);
            const KvfProblemCode code = static_cast<KvfProblemCode>(p->code);
            EXPECT_STRNE(kvf_problem_code_name(code), "unknown") << name;
            EXPECT_EQ(p->severity, uint32_t{kvf_problem_severity(code)}) << name;
            EXPECT_NE(p->message[0], '\0') << name;
            EXPECT_EQ(std::strchr(p->message, '\n'), nullptr) << name;
            // Warnings do not touch the verdict. From the first one on, any error would break the
            // order that the check below enforces.
            if (p->severity == KVF_SEVERITY_WARNING) {
                warnings_began = true;
                continue;
            }
            EXPECT_FALSE(warnings_began) << name << ": an error after a warning";
            // Taking the maximum relies on the enum's values rising from the mildest verdict to
            // the gravest. Reordering KvfVerdict would break this computation.
            verdict = std::max(verdict, kvf_problem_verdict(code, extended));
        }
        EXPECT_EQ(kvf_verdict(reader.get()), verdict) << name;
        if (extended != 0) {
            EXPECT_NE(verdict, KVF_VERDICT_NOT_KVF) << name;
        }
        // Below 18 bytes there is no whole header, so the file cannot be recognised whatever its
        // first bytes are. This pins the verdict itself, where the comparison above checks only
        // that it agrees with the code table.
        if (length < 18) {
            EXPECT_EQ(verdict, KVF_VERDICT_NOT_KVF) << name;
        }
        if (length == whole.size()) {
            EXPECT_EQ(verdict, KVF_VERDICT_VALID) << name;
        }
    }
}

TEST(ScanAreas, AreListedInFileOrderWithTheirLengthsAndWhetherTheyFit) {
    KvfLayout at;
    const Bytes bytes = build_kvf(full_extended(), &at);
    const ReaderHandle reader = reader_on_bytes(bytes);
    // 4 x 3 pixels of 24 bits; the stamp 2 x 1; 3 developer entries.
    const std::vector<std::string> expected = {
        "header 0+18 ok",
        "image-id 18+3 ok",
        "image-data 21+36 ok",
        "postage-stamp " + std::to_string(at.postage_stamp_offset) + "+8 ok",
        "color-correction-table " + std::to_string(at.color_correction_offset) + "+2048 ok",
        "scan-line-table " + std::to_string(at.scan_line_offset) + "+12 ok",
        "developer-directory " + std::to_string(at.developer_offset) + "+32 ok",
        "extension " + std::to_string(at.extension_offset) + "+495 ok",
        "footer " + std::to_string(at.footer_offset) + "+26 ok",
    };
    EXPECT_EQ(area_lines(reader.get()), expected);
    std::vector<uint64_t> offsets;
    for (size_t i = 0; i < kvf_area_count(reader.get()); ++i)
        offsets.push_back(kvf_area(reader.get(), i)->offset);
    // Checks the order on the numbers themselves, apart from the expected text. Equal offsets
    // would also pass.
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
    // The index one past the last area gives null, not a stale or invalid entry.
    EXPECT_EQ(kvf_area(reader.get(), kvf_area_count(reader.get())), nullptr);
}

TEST(ScanAreas, PlainFilesListTheColorMapAndDataByTheSizeRuleAndFlagWhatRunsPastTheEnd) {
    KvfFixture f;
    f.header.image_type = 1;
    f.header.color_map_type = 1;
    f.header.color_map_length = 4;
    f.header.color_map_entry_size = 15; // 2 bytes an entry
    f.header.pixel_depth = 8;
    // The data length comes from the header and not from what is left of the file: it is listed as
    // 12 bytes ending at 38, and the two padding bytes belong to no area.
    f.file_size = 40; // 18 + 8 map bytes + 12 pixels would be 38: padded
    Bytes bytes = build_kvf(f);
    ReaderHandle reader = reader_on_bytes(bytes);
    EXPECT_EQ(
        area_lines(reader.get()),
        (std::vector<std::string>{"header 0+18 ok", "color-map 18+8 ok", "image-data 26+12 ok"}));

    // Now the data starts inside the file, at 26, but would end at 38, past 30. The area keeps its
    // full length of 12 and is flagged rather than shortened to the 4 bytes present.
    f.file_size = 30;
    bytes = build_kvf(f);
    reader = reader_on_bytes(bytes);
    EXPECT_EQ(area_lines(reader.get()),
              (std::vector<std::string>{"header 0+18 ok", "color-map 18+8 ok",
                                        "image-data 26+12 area runs past the end of the file"}));

    // Run-length data: from its start to the end of the file.
    f = KvfFixture{};
    // The header still describes 36 bytes of pixels, but a run-length type does not use that
    // figure: the area is the 5 bytes present, and it fits.
    f.header.image_type = 10;
    f.pixels = Bytes(5, 1);
    bytes = build_kvf(f);
    reader = reader_on_bytes(bytes);
    EXPECT_EQ(area_lines(reader.get()),
              (std::vector<std::string>{"header 0+18 ok", "image-data 18+5 ok"}));

    // A file shorter than the header lists the header alone, with its full 18 bytes and flagged;
    // no later area can be worked out without it.
    bytes = Bytes(10, 0);
    reader = reader_on_bytes(bytes);
    EXPECT_EQ(area_lines(reader.get()),
              (std::vector<std::string>{"header 0+18 area runs past the end of the file"}));
}

// A version 2.0 file is KVF whatever its header says, but a header the
// plain rules find implausible makes it damaged, besides any other problem;
// an undefined image type stays a warning alone.
TEST(ScanImplausibleExtendedHeader, IsAnErrorBesidesTheOtherProblems) {
    Bytes bytes = extended([](KvfFixture& f) { f.header.pixel_depth = 7; });
    ReaderHandle reader = reader_on_bytes(bytes);
    EXPECT_EQ(
        problem_lines(reader.get()),
        (std::vector<std::string>{"error implausible-extended-header: pixel_depth is 7, not 1, 8, "
                                  "15, 16, 24 or 32"}));
    EXPECT_EQ(kvf_verdict(reader.get()), KVF_VERDICT_DAMAGED);

    // Three faults of different weight: the zero width is an error, while the undefined type and
    // the extension size are warnings. The type does not appear in the implausible-header message,
    // and the error comes first.
    bytes = extended([](KvfFixture& f) {
        f.header.image_type = 40;
        f.header.width = 0;
        f.extension->extension_size = 3;
    });
    reader = reader_on_bytes(bytes);
    EXPECT_EQ(
        problem_lines(reader.get()),
        (std::vector<std::string>{"error implausible-extended-header: the image is 0 x 3 pixels",
                                  "warning undefined-image-type: image_type 40 is not defined",
                                  "warning extension-size: extension_size is 3, not 495"}));
    EXPECT_EQ(kvf_verdict(reader.get()), KVF_VERDICT_DAMAGED);
    // With the width and extension size restored, the undefined type by itself leaves the file
    // valid.
    bytes = extended([](KvfFixture& f) { f.header.image_type = 40; });
    reader = reader_on_bytes(bytes);
    EXPECT_EQ(
        problem_lines(reader.get()),
        (std::vector<std::string>{"warning undefined-image-type: image_type 40 is not defined"}));
    EXPECT_EQ(kvf_verdict(reader.get()), KVF_VERDICT_VALID);
    // The plain form of the same header: not KVF.
    bytes = plain([](KvfFixture& f) { f.header.pixel_depth = 7; });
    // Depth 7 made the extended file damaged, since its footer already marks it as KVF. A plain
    // file has just its header to go by, so the same value rules it out.
    reader = reader_on_bytes(bytes);
    EXPECT_EQ(kvf_verdict(reader.get()), KVF_VERDICT_NOT_KVF);
}

TEST(ScanStopAtError, EndsTheScanAfterTheStepThatFoundTheFirstError) {
    // Three of the four areas that can run past the end do so. The colour table is checked first,
    // so it is the one that a stopped scan reports.
    const Bytes bytes = extended([](KvfFixture& f) {
        f.color_correction_offset = 9000;
        f.scan_line_offset = 9200;
        f.developer_offset = 9300;
    });
    KvfOptions options;
    kvf_options_init(&options);
    options.flags = KVF_OPEN_STOP_AT_ERROR;
    // The verdict below comes from the one error found before the scan ended, and is still
    // damaged.
    const ReaderHandle stopped = reader_on_bytes(bytes, &options);
    EXPECT_EQ(problem_lines(stopped.get()),
              (std::vector<std::string>{
                  "error color-correction-past-end: the colour-correction table "
                  "(2048 bytes at offset 9000) ends at 11048, past the end of the " +
                  std::to_string(bytes.size()) + "-byte file"}));
    EXPECT_EQ(kvf_verdict(stopped.get()), KVF_VERDICT_DAMAGED);
    // The same bytes without the flag give all three errors, which shows that the short list above
    // was due to the flag and not to the file.
    const ReaderHandle full = reader_on_bytes(bytes);
    EXPECT_EQ(kvf_problem_count(full.get()), 3u);
}

// A read the system fails ends the scan with a read-failed problem.  The
// reads fail as kvfinfo's tests make them: the source's descriptor is
// /proc/self/mem, whose reads at the low addresses no page is mapped at
// fail with EIO, while the source keeps the real file's size.
TEST(ScanReadFailure, EndsTheScanWithAReadFailedProblem) {
    const Bytes bytes = build_kvf(full_extended());
    // The file stays open to the end of the test; its descriptor supplies the size that the source
    // keeps.
    FILE* file = open_bytes(bytes);
    ASSERT_NE(file, nullptr);
    const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(memory, 0);
    FileSource source{};
    ASSERT_EQ(source_from_descriptor(source, fileno(file)).status, KVF_OK);
    // Swapped only after source_from_descriptor has checked the real file and taken its size. The
    // scan therefore expects a whole header at offset 0 and fails on the read, not on the length.
    source.descriptor = memory;
    const std::string expected =
        "error read-failed: reading at offset 0 failed: Input/output error";

    const ReaderHandle reader = make_reader();
    // The two fields are filled in by hand because no kvf_open function is called: reader_scan is
    // run directly on a source that an ordinary open would not produce.
    reader->open_tried = true;
    reader->source = source;
    EXPECT_EQ(reader_scan(*reader), KVF_READ_FAILED);
    EXPECT_EQ(problem_lines(reader.get()), (std::vector<std::string>{expected}));
    const KvfFailure failure = kvf_last_failure(reader.get());
    EXPECT_EQ(failure.status, uint32_t{KVF_READ_FAILED});
    // The system's own error number is kept beside the library's status, so a caller can tell why
    // the read failed.
    EXPECT_EQ(failure.system_error, EIO);
    // The header area is listed even though its read failed, marked as a read error and not as
    // past the end, and nothing after it is listed.
    EXPECT_EQ(area_lines(reader.get()), (std::vector<std::string>{"header 0+18 read error"}));
    EXPECT_EQ(kvf_verdict(reader.get()), KVF_VERDICT_UNREADABLE);
    // No header was read, so none is handed out; a zeroed one could be taken for real values.
    EXPECT_EQ(kvf_header(reader.get()), nullptr);
    // Both descriptors remain the test's to close, as neither was stored in the reader's
    // owned_descriptor.
    close(memory);
    std::fclose(file);
}

} // namespace
