// End-to-end runs of the built kvfinfo: its whole standard output is
// compared with the expected files under expected/.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "kvf_builder.h"
#include "run_program.h"

namespace {

// Each run prints this line first, even when it goes on to fail.
const std::string banner = "kvfinfo 1.0: report on one KVF image file\n";
// The prompt has no line end, so whatever follows it, such as the usage text, continues on the
// same line.
const std::string prompt = "Enter name of file to examine: ";

// EXPECTED_DIR is set by the build, so the files are found whatever the working directory is.
std::string expected_file(const std::string& name) {
    return read_text_file(std::string(EXPECTED_DIR) + "/" + name);
}

// A plain true-colour file of 32 x 32 pixels of depth 24 with a 5-byte ID:
// 18 + 5 + 3072 = 3095 bytes.
KvfFixture plain_truecolor() {
    KvfFixture f;
    f.header.width = 32;
    f.header.height = 32;
    f.header.pixel_depth = 24;
    f.image_id = {'I', 'D', ' ', '5', '!'};
    return f;
}

KvfFixture plain_one_byte_long() {
    KvfFixture f = plain_truecolor();
    // The header still describes 32 * 32 * 3 = 3072 bytes of pixels, so the file is one byte
    // longer than its header says.
    f.pixels = std::vector<uint8_t>(3073, 0x21);
    return f;
}

KvfFixture plain_run_length_encoded() {
    KvfFixture f;
    // Type 10 is run-length encoded, so its size does not follow from width, height and depth.
    f.header.image_type = 10;
    f.pixels = std::vector<uint8_t>(40, 0x81); // long enough for a footer probe
    return f;
}

// Colour map type 0 with 256 15-bit entries: the rule still counts 512
// bytes for the map, which the file leaves out.
KvfFixture colormap_type_zero() {
    KvfFixture f;
    f.header.image_type = 1;
    f.header.color_map_type = 0;
    f.header.color_map_length = 256;
    // A 15-bit entry takes two whole bytes, which gives 256 * 2 = 512.
    f.header.color_map_entry_size = 15;
    f.header.width = 16;
    f.header.height = 2;
    f.header.pixel_depth = 8;
    // An empty vector stands for a map without bytes, as opposed to a map that is not set.
    f.color_map = std::vector<uint8_t>();
    return f;
}

KvfFixture twenty_bytes() {
    KvfFixture f;
    // This is two bytes more than the 18-byte header.
    f.file_size = 20;
    return f;
}

// Every row of the extension report, both tables, a stamp and a developer
// directory of 3 entries.  Layout: ID at 18, pixels at 21, stamp at 45,
// colour correction at 63, scan lines at 2111, developer area at 2123,
// extension area at 2155, footer at 2650.
KvfFixture extended_full() {
    KvfFixture f = extended_fixture();
    f.header.width = 2;
    f.header.height = 3;
    f.header.pixel_depth = 32;
    // Eight alpha bits go with the 32-bit pixels, which take 2 * 3 * 4 = 24 bytes and so end at
    // 45.
    f.header.image_descriptor = 0x08;
    f.image_id = {'e', 'x', 't'};
    // The stamp takes two size bytes and 2 * 2 * 4 bytes of pixels, 18 in all, which leads from 45
    // to 63.
    f.stamp = KvfFixtureStamp{2, 2, {}};
    // Unlike the colour map above, an empty vector here still puts a full table into the file: 256
    // * 4 * 2 = 2048 bytes, from 63 to 2111. The scan lines likewise take 3 * 4 = 12 bytes.
    f.color_correction = std::vector<uint16_t>();
    f.scan_lines = std::vector<uint32_t>();
    // The directory takes 2 + 3 * 10 = 32 bytes, a count and three entries, which leads from 2123
    // to 2155.
    f.developer_area = developer_directory(3);
    // This is a reference into the fixture, so the settings below reach the returned value. It
    // needs an extension to be present, which extended_fixture provides.
    KvfFixtureExtension& e = *f.extension;
    e.author_name = "Ann";
    e.author_comments[0] = "first";
    // A blank comment between two filled ones must be skipped in the report.
    e.author_comments[1] = " \t ";
    e.author_comments[2] = "third";
    e.save_month = 13;
    e.save_day = 2;
    e.save_year = 1990;
    e.save_hour = 13;
    e.save_minute = 5;
    e.save_second = 9;
    e.job_name = "J1";
    e.job_hours = 1;
    e.job_minutes = 2;
    e.job_seconds = 3;
    e.software_id = "sw";
    e.software_version = 213;
    e.software_version_letter = 'b';
    e.key_color = 0xff102030;
    e.aspect_numerator = 4;
    e.aspect_denominator = 3;
    // A gamma of 0/10 is a value and gets its row, since only a denominator of 0 suppresses it.
    e.gamma_numerator = 0;
    e.gamma_denominator = 10;
    return f;
}

KvfFixture extended_without_offsets() {
    KvfFixture f;
    // The file is marked as extended but gets no extension area, so this covers a footer that
    // leads nowhere.
    f.extended = true;
    return f;
}

KvfFixture extended_unreachable() {
    KvfFixture f = extended_fixture();
    // Both offsets are too large for a signed 32-bit number, so the seek itself fails. That
    // differs from extension_past_the_end, where the seek works and the read finds nothing.
    f.extension_offset = 0x80000000u;
    f.developer_offset = 0xfffffffeu;
    return f;
}

// Two unreachable areas: their messages come before the report, which
// goes on with the scan-line table.  Pixels at 18, scan lines at 42.
KvfFixture extended_unreachable_tables() {
    KvfFixture f = extended_fixture();
    // Two rows make a scan-line table of two entries, which is the part of the report that must
    // survive the failed areas.
    f.header.height = 2;
    f.color_correction_offset = 0x80000004u;
    f.postage_stamp_offset = 0x80000000u;
    f.scan_lines = std::vector<uint32_t>();
    return f;
}

// The extension offset points past the end: the area reads as zeros, so
// the version letter is a zero byte (not a space) and its line is printed.
KvfFixture extension_past_the_end() {
    KvfFixture f = extended_fixture();
    f.extension_offset = 100000;
    return f;
}

// One run of the program: the files to create, the command line, the text on standard input and
// the output to expect. An input of "" ends at once, whereas nullopt means that standard input is
// closed.
struct RunCase {
    const char* what;
    // The contents are given as functions, so a fixture is built only when its case runs.
    std::vector<std::pair<std::string, std::function<KvfFixture()>>> files;
    std::vector<std::string> arguments;
    std::optional<std::string> input;
    std::string expected; // "file:NAME" names an expected file
};

// Runs the built program in a temporary folder that is made before and deleted after each test.
// Cases within one test share that folder, so check removes its files before the next case starts.
class KvfinfoRun : public testing::Test {
protected:
    void SetUp() override { folder = make_temp_dir(); }
    void TearDown() override { remove_tree(folder); }

    // The default input is empty rather than absent, so a program that prompts by mistake meets
    // the end of input instead of waiting.
    RunResult run(const std::vector<std::string>& arguments,
                  const std::optional<std::string>& input = std::string()) {
        RunOptions options;
        options.working_directory = folder;
        options.input = input;
        return run_program(KVFINFO_PATH, arguments, options);
    }
    // Writes the files of a case, runs the program and compares both output streams and the
    // status.
    void check(const RunCase& c) {
        for (const auto& [name, make] : c.files) write_kvf(folder + "/" + name, make());
        RunResult result = run(c.arguments, c.input);
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix; substr(5) then drops "file:".
        const std::string expected =
            c.expected.rfind("file:", 0) == 0 ? expected_file(c.expected.substr(5)) : c.expected;
        // An expected file that is empty must not pass by matching an empty output. The assertion
        // leaves check at once, and TearDown then clears away the files.
        ASSERT_FALSE(expected.empty()) << c.what;
        EXPECT_EQ(result.out, expected) << c.what;
        EXPECT_EQ(result.err, "") << c.what;
        // The status is 0 for every case, including usage errors and files that cannot be opened.
        EXPECT_EQ(result.status, 0) << c.what;
        // A file left behind could be found by a later case, since the program completes names by
        // itself: "pic" leads to pic.kvf.
        for (const auto& file : c.files) std::remove((folder + "/" + file.first).c_str());
    }
    std::string folder;
};

} // namespace

TEST_F(KvfinfoRun, ReportsPlainFilesAndChecksTheLengthOfUncompressedOnes) {
    // Names are given with and without their extension; "cmap" must be completed to cmap.pmr.
    const RunCase cases[] = {
        {"right length", {{"pic.kvf", plain_truecolor}}, {"pic"}, "", "file:plain_truecolor.txt"},
        {"second argument ignored",
         {{"pic.kvf", plain_truecolor}},
         {"pic", "other"},
         "",
         "file:plain_truecolor.txt"},
        {"one byte long",
         {{"pic.kvf", plain_one_byte_long}},
         {"pic.kvf"},
         "",
         "file:plain_one_byte_long.txt"},
        {"run-length encoded",
         {{"rle.kvf", plain_run_length_encoded}},
         {"rle.kvf"},
         "",
         "file:plain_rle.txt"},
        {"colour map type 0",
         {{"cmap.pmr", colormap_type_zero}},
         {"cmap"},
         "",
         "file:colormap_type0.txt"},
        {"twenty bytes", {{"short.kvf", twenty_bytes}}, {"short.kvf"}, "", "file:short_file.txt"},
    };
    for (const RunCase& c : cases) check(c);
}

TEST_F(KvfinfoRun, ReportsExtendedFilesWithTheirTablesAndDeveloperArea) {
    const RunCase cases[] = {
        {"everything", {{"ext.kvf", extended_full}}, {"ext.kvf"}, "", "file:extended_full.txt"},
        {"no offsets",
         {{"ext.kvf", extended_without_offsets}},
         {"ext.kvf"},
         "",
         "file:extended_no_offsets.txt"},
        {"unreachable areas",
         {{"ext.kvf", extended_unreachable}},
         {"ext.kvf"},
         "",
         "file:extended_unreachable.txt"},
        {"unreachable tables",
         {{"ext.kvf", extended_unreachable_tables}},
         {"ext.kvf"},
         "",
         "file:extended_unreachable_tables.txt"},
        {"area past the end",
         {{"ext.kvf", extension_past_the_end}},
         {"ext.kvf"},
         "",
         "file:extension_past_the_end.txt"},
    };
    for (const RunCase& c : cases) check(c);
}

TEST_F(KvfinfoRun, TakesTheNameFromThePromptWhenThereIsNoArgument) {
    // Both line endings, and none at all, must give the same name. An empty answer ends the run
    // after the prompt without a message. The name in the failure message is cut at its first dot,
    // so "no.such.name" becomes "no".
    const RunCase cases[] = {
        {"name", {{"pic.kvf", plain_truecolor}}, {}, "pic\n", "file:prompt_plain.txt"},
        {"name with CR LF", {{"pic.kvf", plain_truecolor}}, {}, "pic\r\n", "file:prompt_plain.txt"},
        {"name at end of input",
         {{"pic.kvf", plain_truecolor}},
         {},
         "pic",
         "file:prompt_plain.txt"},
        {"empty line", {}, {}, "\n", banner + prompt},
        {"end of input", {}, {}, "", banner + prompt},
        {"closed input", {}, {}, std::nullopt, banner + prompt},
        {"option typed", {}, {}, "-x\n", banner + prompt + "Usage: kvfinfo [filename]\n"},
        {"missing file typed",
         {},
         {},
         "no.such.name\n",
         banner + prompt + "Unable to open image file no\n"},
    };
    for (const RunCase& c : cases) check(c);
}

TEST_F(KvfinfoRun, EndsQuietlyOnUsageAndLookupFailures) {
    // A dash alone already counts as an option. The cut at the first dot leaves nothing of
    // "..\pic", so that message ends in an empty name, while a name of 300 characters is printed
    // whole.
    const RunCase cases[] = {
        {"option", {}, {"-x"}, "", banner + "Usage: kvfinfo [filename]\n"},
        {"lone dash", {}, {"-", "pic"}, "", banner + "Usage: kvfinfo [filename]\n"},
        {"missing", {}, {"pic.abc"}, "", banner + "Unable to open image file pic\n"},
        {"missing with folder dots", {}, {"..\\pic"}, "", banner + "Unable to open image file \n"},
        {"long missing name",
         {},
         {std::string(300, 'q') + ".kvf"},
         "",
         banner + "Unable to open image file " + std::string(300, 'q') + "\n"},
    };
    for (const RunCase& c : cases) check(c);
}

TEST_F(KvfinfoRun, ANameThatIsNotARegularFileCannotBeOpened) {
    ASSERT_EQ(mkdir((folder + "/album.kvf").c_str(), 0755), 0);
    // Opening a pipe that has no writer would normally block, so this run also shows that the
    // program does not wait on one.
    ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0644), 0);
    // The "KVF File:" line shows that the name was found, even completed to album.kvf, and that
    // only the opening was refused.
    check({"folder",
           {},
           {"album"},
           "",
           banner + "KVF File: album.kvf\nUnable to open image file album.kvf\n"});
    check({"fifo", {}, {"pipe"}, "", banner + "KVF File: pipe\nUnable to open image file pipe\n"});
}

TEST_F(KvfinfoRun, ANameLongerThanEightyCharactersIsFoundAndPrintedInFull) {
    const std::string stem(120, 'L');
    write_kvf(folder + "/" + stem + ".zeb", plain_truecolor());
    RunResult result = run({stem});
    const std::string expected = expected_file("plain_truecolor.txt");
    // With an empty text the search below would find nothing, and replace would throw instead of
    // reporting a failed check.
    ASSERT_FALSE(expected.empty());
    std::string with_long_name = expected;
    // The report is that of pic.kvf except for the name, so the 7 characters of "pic.kvf" give way
    // to the long one.
    with_long_name.replace(with_long_name.find("pic.kvf"), 7, stem + ".zeb");
    EXPECT_EQ(result.out, with_long_name);
}

TEST_F(KvfinfoRun, TheBundledSamplesAreUpToDateAndReportWithoutErrors) {
    const std::string samples = SAMPLES_DIR;
    RunOptions options;
    // This writes fresh samples into the temporary folder; they must equal the stored ones byte
    // for byte, so a change to the generator calls for new stored samples.
    run_program(MAKE_SAMPLES_PATH, {folder}, options);
    for (const char* name : {"truecolor.kvf", "colormapped.kvf", "extended.kvf"}) {
        EXPECT_EQ(read_bytes(folder + "/" + name), read_bytes(samples + "/" + name)) << name;
        options.working_directory = samples;
        RunResult result = run_program(KVFINFO_PATH, {name}, options);
        // The prefix test makes sure that the report starts with the banner and the right name.
        EXPECT_EQ(result.out.rfind(banner + "KVF File: " + name + "\n", 0), 0u) << name;
        // These words begin the program's messages for failed seeks and failed opens, and "Error"
        // is also part of the text for an invalid month.
        for (const char* error : {"Error", "Unable"}) {
            EXPECT_EQ(result.out.find(error), std::string::npos) << name;
        }
    }
    // The options still point at the samples folder, set in the loop above.
    RunResult extended = run_program(KVFINFO_PATH, {"extended"}, options);
    EXPECT_NE(extended.out.find("Postage Stamp Width, Height        =  64,  48\n"),
              std::string::npos);
    // Rows count from 0, so this one shows that at least 96 scan lines are listed.
    EXPECT_NE(extended.out.find("Scan Line     95, "), std::string::npos);
    EXPECT_NE(extended.out.find("Developer Directory contains 2 Entries\n"), std::string::npos);
}
