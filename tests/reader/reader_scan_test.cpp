// The scan against kvfinfo's check (dump/file_check.cpp): on every fixture
// of the check's tests, the samples and every cut of an extended file, the
// same problems (codes, severities, messages byte for byte, order) and the
// same verdict; the areas in file order; the one error the scan adds.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../dump/full_extended_fixture.h"
#include "file_check.h"
#include "kvf/source.h"
#include "kvf_builder.h"
#include "reader.h"
#include "reader_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The check's findings in the reader's line form (see problem_lines).
std::vector<std::string> check_lines(const Bytes& bytes, KvfVerdict& verdict) {
    FileCheck check{};
    check_source(check, kvf_source_from_memory(bytes.data(), bytes.size()), false);
    order_problems(check);
    verdict = file_verdict(check);
    std::vector<std::string> lines;
    for (const CheckProblem& p : check.problems) {
        lines.push_back(std::string(severity_name(p.severity)) + " " + p.code + ": " + p.message);
    }
    release_file_check(check);
    return lines;
}

// The reader's lines; the error the check does not know yet is taken out
// (and tested on its own below) unless the check gives it too.
void expect_agreement(const Bytes& bytes, const std::string& name) {
    KvfVerdict check_verdict = verdict_valid;
    const std::vector<std::string> expected = check_lines(bytes, check_verdict);
    const ReaderHandle reader = reader_on_bytes(bytes);
    ASSERT_TRUE(reader);
    std::vector<std::string> found = problem_lines(reader.get());
    const std::string added = "error implausible-extended-header: ";
    bool check_knows_it = false;
    for (const std::string& line : expected) check_knows_it |= line.rfind(added, 0) == 0;
    bool taken_out = false;
    if (!check_knows_it) {
        for (auto at = found.begin(); at != found.end();) {
            if (at->rfind(added, 0) == 0) {
                at = found.erase(at);
                taken_out = true;
            } else {
                ++at;
            }
        }
    }
    EXPECT_EQ(found, expected) << name;
    if (taken_out) {
        EXPECT_GE(kvf_verdict(reader.get()), KVF_VERDICT_DAMAGED) << name;
    } else {
        EXPECT_EQ(kvf_verdict(reader.get()), check_verdict) << name;
    }
}

struct FixtureCase {
    const char* name;
    std::function<Bytes()> bytes;
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

Bytes plain(const std::function<void(KvfFixture&)>& change) {
    KvfFixture f;
    change(f);
    return build_kvf(f);
}

Bytes extended(const std::function<void(KvfFixture&)>& change) {
    KvfFixture f = extended_fixture();
    change(f);
    return build_kvf(f);
}

Bytes text(const std::string& content) { return Bytes(content.begin(), content.end()); }

// The fixtures of kvfinfo's --check and --json tests, and a few more.
const FixtureCase fixture_cases[] = {
    {"PlainValid", [] { return build_kvf(KvfFixture{}); }},
    {"FullExtended", [] { return build_kvf(full_extended()); }},
    {"Empty", [] { return Bytes(); }},
    {"SeventeenBytes", [] { return Bytes(17, 1); }},
    {"TwentyFiveBytes", [] { return Bytes(25, 0); }},
    {"TextFile", [] { return text("This is a plain text file, not an image.\n"); }},
    {"ColorMapType2", [] { return plain([](KvfFixture& f) { f.header.color_map_type = 2; }); }},
    {"UndefinedPlainType", [] { return plain([](KvfFixture& f) { f.header.image_type = 7; }); }},
    {"OddDepth", [] { return plain([](KvfFixture& f) { f.header.image_type = 10; f.header.pixel_depth = 13; }); }},
    {"ZeroWidth", [] { return plain([](KvfFixture& f) { f.header.image_type = 10; f.header.width = 0; }); }},
    {"OddMapEntry",
     [] {
         return plain([](KvfFixture& f) {
             f.header.image_type = 9;
             f.header.color_map_type = 1;
             f.header.color_map_entry_size = 9;
         });
     }},
    {"ImageIdPastEnd",
     [] {
         return plain([](KvfFixture& f) {
             f.header.image_type = 10;
             f.header.id_length = 250;
             f.pixels = Bytes(20, 7);
         });
     }},
    {"SizeMismatch", [] { return plain([](KvfFixture& f) { f.pixels = Bytes(37, 1); }); }},
    {"NotKvfAndSizeMismatch",
     [] {
         return plain([](KvfFixture& f) {
             f.header.color_map_type = 3;
             f.pixels = Bytes(5, 0);
         });
     }},
    {"ExtensionPastEnd", [] { return extended([](KvfFixture& f) { f.extension_offset = 100; }); }},
    {"ColorCorrectionPastEnd",
     [] { return extended([](KvfFixture& f) { f.color_correction_offset = 1000000; }); }},
    {"StampSizePastEnd", [] { return extended([](KvfFixture& f) { f.postage_stamp_offset = 0xfffffff0; }); }},
    {"StampPixelsPastEnd",
     [] {
         KvfFixture f = extended_fixture();
         f.postage_stamp_offset = static_cast<uint32_t>(build_kvf(f).size() - 4);
         return build_kvf(f);
     }},
    {"ScanLineTablePastEnd", [] { return extended([](KvfFixture& f) { f.scan_line_offset = 5000; }); }},
    {"ScanLinesPastEnd",
     [] { return extended([](KvfFixture& f) { f.scan_lines = std::vector<uint32_t>{18, 70000, 90000}; }); }},
    {"ManyScanLinesPastEnd",
     [] {
         return extended([](KvfFixture& f) {
             f.header.height = 700;
             f.header.width = 1;
             f.scan_lines = std::vector<uint32_t>(700, 0);
             (*f.scan_lines)[300] = 0xffffffff;
             (*f.scan_lines)[699] = 1u << 31;
         });
     }},
    {"DeveloperDirectoryPastEnd", [] { return extended([](KvfFixture& f) { f.developer_offset = 0x80000000; }); }},
    {"LargeExtended", [] { return extended([](KvfFixture& f) { f.pixels = Bytes(70000, 5); }); }},
    {"ExtensionSize400", [] { return extended([](KvfFixture& f) { f.extension->extension_size = 400; }); }},
    {"InconsistentAlpha", [] { return extended([](KvfFixture& f) { f.header.image_descriptor = 0x08; }); }},
    {"BadMonth",
     [] {
         return extended([](KvfFixture& f) {
             f.extension->save_month = 13;
             f.extension->save_day = 2;
         });
     }},
    {"BadSecond",
     [] {
         return extended([](KvfFixture& f) {
             f.extension->save_month = 1;
             f.extension->save_day = 1;
             f.extension->save_second = 60;
         });
     }},
    {"AnyDayWithoutDate", [] { return extended([](KvfFixture& f) { f.extension->save_day = 99; }); }},
    {"UndefinedExtendedType", [] { return extended([](KvfFixture& f) { f.header.image_type = 40; }); }},
    {"ErrorsBeforeWarnings",
     [] {
         return extended([](KvfFixture& f) {
             f.extension->extension_size = 7;
             f.scan_line_offset = 5000;
         });
     }},
    {"EveryExtensionProblem",
     [] {
         return extended([](KvfFixture& f) {
             f.header.image_descriptor = 0x04;
             f.extension->extension_size = 1;
             f.extension->save_month = 2;
             f.color_correction_offset = 9000;
             f.postage_stamp_offset = 9100;
             f.scan_line_offset = 9200;
             f.developer_offset = 9300;
         });
     }},
    {"ExtendedDepth7", [] { return extended([](KvfFixture& f) { f.header.pixel_depth = 7; }); }},
    {"ShortFooter",
     [] {
         return extended([](KvfFixture& f) { f.signature = {'Q', 'U', 'I', 'N', 'T', 'O'}; });
     }},
    {"ColorMapped",
     [] {
         return plain([](KvfFixture& f) {
             f.header.image_type = 1;
             f.header.color_map_type = 1;
             f.header.color_map_length = 4;
             f.header.color_map_entry_size = 24;
             f.header.pixel_depth = 8;
             f.image_id = {'m', 'a', 'p'};
         });
     }},
};

class ScanAgreesWithTheCheck : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ScanAgreesWithTheCheck, OnProblemsMessagesOrderAndVerdict) {
    expect_agreement(GetParam().bytes(), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScanAgreesWithTheCheck, ::testing::ValuesIn(fixture_cases),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ScanAgreesWithTheCheck, OnTheSamples) {
    for (const char* name : {"colormapped.kvf", "extended.kvf", "truecolor.kvf"}) {
        const Bytes bytes = read_bytes(std::string(SAMPLES_DIR) + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        expect_agreement(bytes, name);
    }
}

// Every length from 0 to the whole file: each area in turn runs past the
// end, then the footer disappears and the file turns plain.
TEST(ScanAgreesWithTheCheck, OnEveryCutOfAnExtendedFile) {
    const Bytes whole = build_kvf(full_extended());
    for (size_t length = 0; length <= whole.size(); ++length) {
        expect_agreement(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)),
                         "cut at " + std::to_string(length));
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
    for (size_t i = 0; i < kvf_area_count(reader.get()); ++i) offsets.push_back(kvf_area(reader.get(), i)->offset);
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
    EXPECT_EQ(kvf_area(reader.get(), kvf_area_count(reader.get())), nullptr);
}

TEST(ScanAreas, PlainFilesListTheColorMapAndDataByTheSizeRuleAndFlagWhatRunsPastTheEnd) {
    KvfFixture f;
    f.header.image_type = 1;
    f.header.color_map_type = 1;
    f.header.color_map_length = 4;
    f.header.color_map_entry_size = 15; // 2 bytes an entry
    f.header.pixel_depth = 8;
    f.file_size = 40; // 18 + 8 map bytes + 12 pixels would be 38: padded
    Bytes bytes = build_kvf(f);
    ReaderHandle reader = reader_on_bytes(bytes);
    EXPECT_EQ(area_lines(reader.get()),
              (std::vector<std::string>{"header 0+18 ok", "color-map 18+8 ok", "image-data 26+12 ok"}));

    f.file_size = 30;
    bytes = build_kvf(f);
    reader = reader_on_bytes(bytes);
    EXPECT_EQ(area_lines(reader.get()),
              (std::vector<std::string>{"header 0+18 ok", "color-map 18+8 ok",
                                        "image-data 26+12 area runs past the end of the file"}));

    // Run-length data: from its start to the end of the file.
    f = KvfFixture{};
    f.header.image_type = 10;
    f.pixels = Bytes(5, 1);
    bytes = build_kvf(f);
    reader = reader_on_bytes(bytes);
    EXPECT_EQ(area_lines(reader.get()),
              (std::vector<std::string>{"header 0+18 ok", "image-data 18+5 ok"}));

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
    EXPECT_EQ(problem_lines(reader.get()),
              (std::vector<std::string>{"error implausible-extended-header: pixel_depth is 7, not 1, 8, "
                                        "15, 16, 24 or 32"}));
    EXPECT_EQ(kvf_verdict(reader.get()), KVF_VERDICT_DAMAGED);

    bytes = extended([](KvfFixture& f) {
        f.header.image_type = 40;
        f.header.width = 0;
        f.extension->extension_size = 3;
    });
    reader = reader_on_bytes(bytes);
    EXPECT_EQ(problem_lines(reader.get()),
              (std::vector<std::string>{"error implausible-extended-header: the image is 0 x 3 pixels",
                                        "warning undefined-image-type: image_type 40 is not defined",
                                        "warning extension-size: extension_size is 3, not 495"}));
    EXPECT_EQ(kvf_verdict(reader.get()), KVF_VERDICT_DAMAGED);
    bytes = extended([](KvfFixture& f) { f.header.image_type = 40; });
    reader = reader_on_bytes(bytes);
    EXPECT_EQ(problem_lines(reader.get()),
              (std::vector<std::string>{"warning undefined-image-type: image_type 40 is not defined"}));
    EXPECT_EQ(kvf_verdict(reader.get()), KVF_VERDICT_VALID);
    // The plain form of the same header: not KVF.
    bytes = plain([](KvfFixture& f) { f.header.pixel_depth = 7; });
    reader = reader_on_bytes(bytes);
    EXPECT_EQ(kvf_verdict(reader.get()), KVF_VERDICT_NOT_KVF);
}

TEST(ScanStopAtError, EndsTheScanAfterTheStepThatFoundTheFirstError) {
    const Bytes bytes = extended([](KvfFixture& f) {
        f.color_correction_offset = 9000;
        f.scan_line_offset = 9200;
        f.developer_offset = 9300;
    });
    KvfOptions options;
    kvf_options_init(&options);
    options.flags = KVF_OPEN_STOP_AT_ERROR;
    const ReaderHandle stopped = reader_on_bytes(bytes, &options);
    EXPECT_EQ(problem_lines(stopped.get()),
              (std::vector<std::string>{"error color-correction-past-end: the colour-correction table "
                                        "(2048 bytes at offset 9000) ends at 11048, past the end of the " +
                                        std::to_string(bytes.size()) + "-byte file"}));
    EXPECT_EQ(kvf_verdict(stopped.get()), KVF_VERDICT_DAMAGED);
    const ReaderHandle full = reader_on_bytes(bytes);
    EXPECT_EQ(kvf_problem_count(full.get()), 3u);
}

// A read the system fails ends the scan with a read-failed problem, as in
// the check.  The reads fail as the check's tests make them: the source's
// descriptor is /proc/self/mem, whose reads at the low addresses no page is
// mapped at fail with EIO, while the source keeps the real file's size.
TEST(ScanReadFailure, EndsTheScanWithTheSameProblemAsTheCheck) {
    const Bytes bytes = build_kvf(full_extended());
    FILE* file = open_bytes(bytes);
    ASSERT_NE(file, nullptr);
    const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(memory, 0);
    KvfSource source{};
    ASSERT_EQ(kvf_source_from_descriptor(source, fileno(file)).status, kvf_ok);
    source.descriptor = memory;

    FileCheck check{};
    check_source(check, source, false);
    ASSERT_EQ(check.problems.size(), 1u);
    const std::string expected = std::string("error read-failed: ") + check.problems[0].message;
    release_file_check(check);

    const ReaderHandle reader = make_reader();
    reader->open_tried = true;
    reader->source = source;
    EXPECT_EQ(reader_scan(*reader), KVF_READ_FAILED);
    EXPECT_EQ(problem_lines(reader.get()), (std::vector<std::string>{expected}));
    EXPECT_EQ(expected, "error read-failed: reading at offset 0 failed: Input/output error");
    const KvfFailure failure = kvf_last_failure(reader.get());
    EXPECT_EQ(failure.status, uint32_t{KVF_READ_FAILED});
    EXPECT_EQ(failure.system_error, EIO);
    EXPECT_EQ(area_lines(reader.get()), (std::vector<std::string>{"header 0+18 read error"}));
    EXPECT_EQ(kvf_verdict(reader.get()), KVF_VERDICT_UNREADABLE);
    EXPECT_EQ(kvf_header(reader.get()), nullptr);
    close(memory);
    std::fclose(file);
}

} // namespace
