// End-to-end runs of kvfinfo's modes for scripts: --check and --json on a
// table of fixtures (one per problem code and verdict), folder walks,
// standard input, usage errors, exit statuses and failed output.  Every
// JSON line is parsed with a real JSON parser.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tree_walk.h"
#include "full_extended_fixture.h"
#include "json_lines.h"
#include "kvf_builder.h"
#include "run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The unprivileged user the permission cases run as (nobody).
constexpr int unprivileged_user = 65534;

// Runs the built program as a process of its own and returns its exit status and what it wrote to
// both outputs. KVFINFO_PATH has to be defined by the build.
RunResult kvfinfo(const std::vector<std::string>& arguments,
                  const RunOptions& options = RunOptions()) {
    return run_program(KVFINFO_PATH, arguments, options);
}

// A temporary folder that anyone may enter, removed with its contents.
struct Folder {
    // The folder is made by the member's initialiser, which runs before the constructor body, so
    // chmod already has a path to work on. The wider mode is needed by the tests that run kvfinfo
    // as another user, who must be able to pass through this folder to reach the files.
    std::string path = make_temp_dir();
    Folder() { chmod(path.c_str(), 0755); }
    // The destructor also runs when an ASSERT leaves a test early, so a failed test removes its
    // files too.
    ~Folder() { remove_tree(path); }
    std::string at(const std::string& name) const { return path + "/" + name; }
    // Returns the full path, so that a test can create a file and keep its name for the command
    // line in one step.
    std::string write(const std::string& name, const Bytes& bytes) const {
        write_bytes(at(name), bytes);
        return at(name);
    }
};

// ---- Fixtures ----

Bytes with_extension(const std::function<void(KvfFixture&)>& change) {
    // The change is made before the file is built. Left alone, this fixture gives 575 bytes, the
    // size that many messages in the table below quote.
    KvfFixture f = extended_fixture();
    change(f);
    return build_kvf(f);
}

// The default fixture is 4 x 3 pixels of 3 bytes behind an 18-byte header, so an unchanged file is
// 18 + 36 = 54 bytes long. A change to one field therefore leaves the others plausible, and the
// expected codes come from that field.
Bytes plain_with(const std::function<void(KvfFixture&)>& change) {
    KvfFixture f;
    change(f);
    return build_kvf(f);
}

// An extended file whose stamp offset points 4 bytes before its end: the
// two size bytes ('L', 'E' of the signature) fit, its pixels do not.
Bytes stamp_pixels_past_end() {
    // The file is built twice: once to learn its size, 575, and again with the stamp offset set to
    // 571. The offset does not alter the size, so it still points 4 bytes before the end. The
    // bytes 'L' and 'E' are read as 76 x 69, and at 3 bytes a pixel that makes 15732 bytes from
    // offset 573 on.
    KvfFixture f = extended_fixture();
    const size_t size = build_kvf(f).size();
    f.postage_stamp_offset = static_cast<uint32_t>(size - 4);
    return build_kvf(f);
}

// One row of the table: how to make a file and what both modes must say of it. The bytes come from
// a function, so a file is built when its test runs and not while the table is being set up. An
// empty messages text means that the wording is not compared for that row.
struct ModeCase {
    const char* name;
    std::function<Bytes()> bytes;
    const char* verdict;
    std::vector<std::string> codes; // in output order: errors first
    std::string messages;           // the first messages, whole, joined by "; " as in a check line
};

// GoogleTest finds this overload through the type's namespace and uses it to show the parameter of
// a failed test. Without it the struct would be printed as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// The name of a row becomes part of its test's name, so it must be unique and hold only letters,
// digits and underscores. The sizes and offsets in the messages follow from the fixtures, so a
// change to a fixture's layout changes these texts as well.
const ModeCase mode_cases[] = {
    {"plain_valid", [] { return build_kvf(KvfFixture{}); }, "valid", {}, ""},
    {"extended_valid", [] { return build_kvf(full_extended()); }, "valid", {}, ""},
    {"empty_file",
     [] { return Bytes(); },
     "not-kvf",
     {"short-file"},
     "the file is 0 bytes long, shorter than the 18-byte header"},
    {"short_file",
     [] { return Bytes(17, 1); },
     "not-kvf",
     {"short-file"},
     "the file is 17 bytes long, shorter than the 18-byte header"},
    {"text_file",
     [] {
         // The letters are read as header fields: 'T' is an ID length of 84, so the ID would end
         // at 18 + 84 = 102; 'h' and 'i' give 104 and 105 for the two types, and the 't' at offset
         // 16 gives a pixel depth of 116. One text thus yields four problems in a fixed order.
         const std::string text = "This is a plain text file, not an image.\n";
         return Bytes(text.begin(), text.end());
     },
     "not-kvf",
     {"image-id-past-end", "implausible-header", "implausible-header", "implausible-header"},
     "the image ID (84 bytes at offset 18) ends at 102, past the end of the 41-byte file; "
     "color_map_type is 104, not 0 or 1; image_type 105 is not defined; pixel_depth is 116, not 1, "
     "8, 15, 16, 24 or 32"},
    {"color_map_type_2",
     [] { return plain_with([](KvfFixture& f) { f.header.color_map_type = 2; }); },
     "not-kvf",
     {"implausible-header"},
     "color_map_type is 2, not 0 or 1"},
    {"undefined_plain_type",
     [] { return plain_with([](KvfFixture& f) { f.header.image_type = 7; }); },
     "not-kvf",
     {"implausible-header"},
     "image_type 7 is not defined"},
    {"odd_pixel_depth",
     [] {
         // The image type is changed along with the depth so that the odd depth is the one problem
         // expected; no size-mismatch may join it.
         return plain_with([](KvfFixture& f) {
             f.header.image_type = 10;
             f.header.pixel_depth = 13;
         });
     },
     "not-kvf",
     {"implausible-header"},
     "pixel_depth is 13, not 1, 8, 15, 16, 24 or 32"},
    {"zero_width",
     [] {
         // The height stays at the fixture's 3, which is why the message says 0 x 3. One zero side
         // is enough to make the header implausible.
         return plain_with([](KvfFixture& f) {
             f.header.image_type = 10;
             f.header.width = 0;
         });
     },
     "not-kvf",
     {"implausible-header"},
     "the image is 0 x 3 pixels"},
    {"odd_color_map_entry",
     [] {
         // The entry size is judged only as part of a header that announces a colour map here, so
         // the map type is set to 1 as well.
         return plain_with([](KvfFixture& f) {
             f.header.image_type = 9;
             f.header.color_map_type = 1;
             f.header.color_map_entry_size = 9;
         });
     },
     "not-kvf",
     {"implausible-header"},
     "color_map_entry_size is 9, not 15, 16, 24 or 32"},
    {"image_id_past_end",
     [] {
         // The file is 18 + 20 = 38 bytes long, while an ID of 250 bytes would end at 268. The
         // header itself stays plausible, so the verdict is damaged and not not-kvf.
         return plain_with([](KvfFixture& f) {
             f.header.image_type = 10;
             f.header.id_length = 250;
             f.pixels = Bytes(20, 7);
         });
     },
     "damaged",
     {"image-id-past-end"},
     "the image ID (250 bytes at offset 18) ends at 268, past the end of the 38-byte file"},
    {"size_mismatch",
     [] { return plain_with([](KvfFixture& f) { f.pixels = Bytes(37, 1); }); },
     "damaged",
     {"size-mismatch"},
     "the file is 55 bytes long; its header calls for 54"},
    {"extension_past_end",
     [] { return with_extension([](KvfFixture& f) { f.extension_offset = 100; }); },
     "damaged",
     {"extension-past-end"},
     "the extension area (495 bytes at offset 100) ends at 595, past the end of the 575-byte "
     "file"},
    {"color_correction_past_end",
     [] { return with_extension([](KvfFixture& f) { f.color_correction_offset = 1000000; }); },
     "damaged",
     {"color-correction-past-end"},
     "the colour-correction table (2048 bytes at offset 1000000) ends at 1002048, past the "
     "end of the 575-byte file"},
    {"stamp_size_past_end",
     [] { return with_extension([](KvfFixture& f) { f.postage_stamp_offset = 0xfffffff0; }); },
     "damaged",
     {"postage-stamp-past-end"},
     "the postage stamp's size (2 bytes at offset 4294967280) ends at 4294967282, past the "
     "end of the 575-byte file"},
    {"stamp_pixels_past_end",
     stamp_pixels_past_end,
     "damaged",
     {"postage-stamp-past-end"},
     "the postage stamp's 76 x 69 pixels (15732 bytes at offset 573) end at 16305, past the end of the 575-byte file"},
    {"scan_line_table_past_end",
     [] { return with_extension([](KvfFixture& f) { f.scan_line_offset = 5000; }); },
     "damaged",
     {"scan-line-table-past-end"},
     "the scan-line table (12 bytes at offset 5000) ends at 5012, past the end of the "
     "575-byte file"},
    {"scan_line_past_end",
     [] {
         // Three entries of 4 bytes lengthen the file from 575 to 587 bytes. Offset 18 lies inside
         // it, the other two do not, and rows are counted from 0, so the first bad one is row 1.
         return with_extension([](KvfFixture& f) {
             f.scan_lines = std::vector<uint32_t>{18, 70000, 90000};
         });
     },
     "damaged",
     {"scan-line-past-end"},
     "2 of 3 scan-line entries point at or past the end of the 587-byte file; the first is "
     "row 1, offset 70000"},
    {"developer_directory_past_end",
     [] { return with_extension([](KvfFixture& f) { f.developer_offset = 0x80000000; }); },
     "damaged",
     {"developer-directory-past-end"},
     "the developer directory's entry count (2 bytes at offset 2147483648) ends at "
     "2147483650, past the end of the 575-byte file"},
    // Files above the whole-read size are read in place.
    {"large_extended_file",
     [] { return with_extension([](KvfFixture& f) { f.pixels = Bytes(70000, 5); }); },
     "valid",
     {},
     ""},
    {"large_damaged_file",
     [] {
         // The file is 18 + 70000 + 495 + 26 = 70539 bytes long, and a table of 3 x 4 bytes at
         // 80000 ends at 80012. The damage must be found just as it is in a small file.
         return with_extension([](KvfFixture& f) {
             f.pixels = Bytes(70000, 5);
             f.scan_line_offset = 80000;
         });
     },
     "damaged",
     {"scan-line-table-past-end"},
     "the scan-line table (12 bytes at offset 80000) ends at 80012, past the end of the "
     "70539-byte file"},
    {"extension_size_400",
     [] { return with_extension([](KvfFixture& f) { f.extension->extension_size = 400; }); },
     "valid",
     {"extension-size"},
     "extension_size is 400, not 495"},
    {"inconsistent_alpha",
     [] { return with_extension([](KvfFixture& f) { f.header.image_descriptor = 0x08; }); },
     "valid",
     {"inconsistent-alpha"},
     "alpha_attribute is 0 (no alpha data) but the image descriptor gives 8 attribute bits"},
    {"bad_month",
     [] {
         // The day is a possible one, so the month alone makes the date bad. The message still
         // gives the whole date and time.
         return with_extension([](KvfFixture& f) {
             f.extension->save_month = 13;
             f.extension->save_day = 2;
         });
     },
     "valid",
     {"bad-date"},
     "the save date is month 13, day 2, 0:0:0"},
    {"bad_second",
     [] {
         // 60 is the first second out of range. Month and day are set to good values so that the
         // date counts as given and the second is what is wrong; the next row shows that a day of
         // 99 alone brings no warning.
         return with_extension([](KvfFixture& f) {
             f.extension->save_month = 1;
             f.extension->save_day = 1;
             f.extension->save_second = 60;
         });
     },
     "valid",
     {"bad-date"},
     "the save date is month 1, day 1, 0:0:60"},
    {"no_date_with_any_day",
     [] { return with_extension([](KvfFixture& f) { f.extension->save_day = 99; }); },
     "valid",
     {},
     ""},
    {"undefined_extended_type",
     [] { return with_extension([](KvfFixture& f) { f.header.image_type = 40; }); },
     "valid",
     {"undefined-image-type"},
     "image_type 40 is not defined"},
    // An extended file's header must be sound as a plain one's must be
    // plausible; its undefined image type stays a warning.
    {"extended_odd_pixel_depth",
     [] { return with_extension([](KvfFixture& f) { f.header.pixel_depth = 7; }); },
     "damaged",
     {"implausible-extended-header"},
     "pixel_depth is 7, not 1, 8, 15, 16, 24 or 32"},
    {"extended_implausible_header_and_type",
     [] {
         // Colour map type and height each give an error of the same code, so the code appears
         // twice, and the undefined type follows as a warning. The expected text stops after the
         // first message, which the test allows.
         return with_extension([](KvfFixture& f) {
             f.header.image_type = 40;
             f.header.color_map_type = 2;
             f.header.height = 0;
         });
     },
     "damaged",
     {"implausible-extended-header", "implausible-extended-header", "undefined-image-type"},
     "color_map_type is 2, not 0 or 1"},
    // Errors come before warnings; not-kvf wins over damaged.
    {"errors_before_warnings",
     [] {
         // The extension size gives a warning and the table offset an error. The error must come
         // first in the list, and it alone makes the verdict damaged.
         return with_extension([](KvfFixture& f) {
             f.extension->extension_size = 7;
             f.scan_line_offset = 5000;
         });
     },
     "damaged",
     {"scan-line-table-past-end", "extension-size"},
     ""},
    {"not_kvf_wins_over_damaged",
     [] {
         // The file is 18 + 5 = 23 bytes long instead of 54, so the size is wrong as well. The
         // stronger verdict does not drop the other problem from the list.
         return plain_with([](KvfFixture& f) {
             f.header.color_map_type = 3;
             f.pixels = Bytes(5, 0);
         });
     },
     "not-kvf",
     {"implausible-header", "size-mismatch"},
     ""},
};

// Adds nothing of its own; it ties the tests below to their parameter type and gives the suite its
// name.
class ModeCaseTest : public ::testing::TestWithParam<ModeCase> {};

// Runs once for each row of mode_cases. The file is read by two separate runs, and the check line
// is then rebuilt from the JSON object, so the two modes cannot drift apart in wording or order
// without a failure here.
TEST_P(ModeCaseTest, CheckAndJsonAgreeOnVerdictCodesAndStatus) {
    const ModeCase& c = GetParam();
    Folder folder;
    const std::string path = folder.write("case.kvf", c.bytes());
    // The verdict alone decides the exit status. A file with warnings is still valid and gives 0,
    // as the row extension_size_400 does.
    const bool valid = std::string(c.verdict) == "valid";

    const RunResult check = kvfinfo({"--check", path});
    EXPECT_EQ(check.status, valid ? 0 : 1);
    EXPECT_EQ(check.err, "");
    const std::string prefix = path + ": " + c.verdict;
    EXPECT_EQ(check.out.compare(0, prefix.size(), prefix), 0) << check.out;
    EXPECT_EQ(split_lines(check.out).size(), 1u);
    // With no problem there is nothing after the verdict, not even a colon.
    if (c.codes.empty()) {
        EXPECT_EQ(check.out, prefix + "\n");
    }

    const RunResult run = kvfinfo({"--json", path});
    EXPECT_EQ(run.status, check.status);
    const std::vector<json> objects = json_lines(run.out);
    ASSERT_EQ(objects.size(), 1u);
    const json& object = objects[0];
    EXPECT_EQ(object["path"], path);
    EXPECT_EQ(object["verdict"], c.verdict);
    // The bytes are built a second time for this comparison, so a row's function has to give the
    // same size on every call.
    EXPECT_EQ(object["size"], c.bytes().size());
    EXPECT_EQ(codes_of(object), c.codes);

    // The check line holds the same messages, joined in the same order.
    std::string messages;
    // The first message is led in by ": " and each later one by "; ", so the messages a and b
    // become ": a; b". With no problems the text stays empty, and the comparison below still fits.
    for (const json& problem : object["problems"]) {
        messages += (messages.empty() ? ": " : "; ") + problem["message"].get<std::string>();
        const std::string severity = problem["severity"];
        EXPECT_TRUE(severity == "error" || severity == "warning");
    }
    // This compares the whole line, where the check above took only its start.
    EXPECT_EQ(check.out, prefix + messages + "\n");
    // Whole messages from the first: the text ends where a message does.
    if (!c.messages.empty()) {
        // The 2 stands for the ": " in front of the first message, which the table leaves out.
        EXPECT_EQ(messages.compare(0, c.messages.size() + 2, ": " + c.messages), 0) << messages;
        const size_t end = c.messages.size() + 2;
        // The expected text may leave out later messages but must end where one ends. A text that
        // broke off in the middle of a message would pass the comparison above and fail here.
        EXPECT_TRUE(end == messages.size() || messages.compare(end, 2, "; ") == 0) << messages;
    }
}

// Makes one test of each row. The function below names it after the row instead of its index, so a
// test keeps its name when rows are added or moved.
INSTANTIATE_TEST_SUITE_P(Fixtures, ModeCaseTest, ::testing::ValuesIn(mode_cases),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                             return info.param.name;
                         });

// ---- The JSON object ----

TEST(KvfinfoJson, AnExtendedFileHasEveryKeyInOrder) {
    Folder folder;
    const std::string path = folder.write("full.kvf", build_kvf(full_extended()));
    // Here "plain" means a run without --tables; the file itself is an extended one.
    const std::vector<json> plain = json_lines(kvfinfo({"--json", path}).out);
    ASSERT_EQ(plain.size(), 1u);
    // The comparison covers the order as well as the names. That works because ordered_json keeps
    // keys as they were read, where the library's default type would sort them.
    EXPECT_EQ(keys_of(plain[0]),
              (std::vector<std::string>{"path", "size", "format", "verdict", "problems", "header",
                                        "image_id", "footer", "extension", "postage_stamp",
                                        "developer_directory"}));
    EXPECT_EQ(plain[0]["format"], "extended");
    EXPECT_EQ(keys_of(plain[0]["header"]),
              (std::vector<std::string>{
                  "id_length", "color_map_type", "image_type", "color_map_origin",
                  "color_map_length", "color_map_entry_size", "x_origin", "y_origin", "width",
                  "height", "pixel_depth", "image_descriptor", "image_type_name", "attribute_bits",
                  "first_pixel_destination", "interleave"}));
    EXPECT_EQ(keys_of(plain[0]["extension"]), (std::vector<std::string>{"extension_size",
                                                                        "author_name",
                                                                        "author_comments",
                                                                        "save_month",
                                                                        "save_day",
                                                                        "save_year",
                                                                        "save_hour",
                                                                        "save_minute",
                                                                        "save_second",
                                                                        "job_name",
                                                                        "job_hours",
                                                                        "job_minutes",
                                                                        "job_seconds",
                                                                        "software_id",
                                                                        "software_version",
                                                                        "software_version_letter",
                                                                        "key_color",
                                                                        "aspect_numerator",
                                                                        "aspect_denominator",
                                                                        "gamma_numerator",
                                                                        "gamma_denominator",
                                                                        "color_correction_offset",
                                                                        "postage_stamp_offset",
                                                                        "scan_line_offset",
                                                                        "alpha_attribute"}));
    // A list of pairs that each begin with a string becomes a JSON object, so this compares the
    // whole stamp: an extra key would fail as well.
    EXPECT_EQ(plain[0]["postage_stamp"], (json{{"width", 2}, {"height", 1}}));
    EXPECT_EQ(plain[0]["developer_directory"], (json{{"entries", 3}}));
    EXPECT_EQ(plain[0]["image_id"], "pic");
    // Four strings make an array. The empty second and fourth lines must be kept, or the third
    // would move up.
    EXPECT_EQ(plain[0]["extension"]["author_comments"], (json{"first line", "", "third line", ""}));
    EXPECT_EQ(plain[0]["header"]["first_pixel_destination"], "top-left");
    EXPECT_EQ(plain[0]["header"]["interleave"], "none");
    EXPECT_EQ(plain[0]["header"]["attribute_bits"], 8);

    // --tables adds the two tables last, as the file holds them.
    KvfLayout layout;
    // The same file is built once more only to fill in the layout, which tells where the builder
    // put the tables and the pixels.
    build_kvf(full_extended(), &layout);
    const std::vector<json> tables = json_lines(kvfinfo({"--json", "--tables", path}).out);
    ASSERT_EQ(tables.size(), 1u);
    const std::vector<std::string> keys = keys_of(tables[0]);
    // Guards the index below, which would wrap around if there were fewer than two keys.
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[keys.size() - 2], "color_correction_table");
    EXPECT_EQ(keys.back(), "scan_line_table");
    const json& colors = tables[0]["color_correction_table"];
    ASSERT_EQ(colors.size(), 256u);
    for (const json& entry : colors) EXPECT_EQ(entry.size(), 4u);
    const Bytes bytes = build_kvf(full_extended());
    // An entry holds 4 values of 2 bytes, so entry 255 begins 2040 bytes into the table and its
    // last value at 2046, the final two bytes of 2048. Reading the very last value shows that the
    // table is taken whole and from the right place.
    const size_t at = layout.color_correction_offset + 4 * 2 * 255 + 2 * 3; // entry 255's B
    // The low byte comes first in the file: 0x34 followed by 0x12 is 0x1234. The shift binds
    // tighter than the or, so no brackets are needed.
    EXPECT_EQ(colors[255][3], bytes[at] | bytes[at + 1] << 8);
    json rows = json::array();
    // The rows lie 12 bytes apart, so the entries are the pixel offset itself, then 12 and 24
    // more.
    for (uint32_t row = 0; row < 3; ++row) rows.push_back(layout.pixel_offset + row * 12);
    EXPECT_EQ(tables[0]["scan_line_table"], rows);
}

// The less is known of a file, the fewer keys its object has: a file that ends within the header
// has a size and a format but no header, and a missing one has not even a size.
TEST(KvfinfoJson, PlainShortAndUnreadableObjectsHoldOnlyTheirKeys) {
    Folder folder;
    KvfFixture mapped;
    mapped.header.image_type = 1;
    mapped.header.color_map_type = 1;
    mapped.header.color_map_length = 2;
    mapped.header.color_map_entry_size = 24;
    mapped.header.pixel_depth = 8;
    const std::string plain = folder.write("plain.kvf", build_kvf(mapped));
    const std::string short_file = folder.write("short.kvf", Bytes(5, 0));
    const std::string missing = folder.at("missing");
    const std::vector<json> objects =
        json_lines(kvfinfo({"--json", plain, short_file, missing}).out);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(keys_of(objects[0]),
              (std::vector<std::string>{"path", "size", "format", "verdict", "problems", "header",
                                        "expected_size"}));
    // The header's 18 bytes, two map entries of 24 bits, and 4 x 3 pixels of one byte: 36 in all.
    EXPECT_EQ(objects[0]["expected_size"], 18 + 2 * 3 + 12);
    EXPECT_EQ(objects[0]["format"], "plain");
    EXPECT_EQ(keys_of(objects[1]),
              (std::vector<std::string>{"path", "size", "format", "verdict", "problems"}));
    EXPECT_EQ(keys_of(objects[2]), (std::vector<std::string>{"path", "verdict", "problems"}));
    EXPECT_EQ(objects[2]["path"], missing);
    EXPECT_EQ(codes_of(objects[2]), std::vector<std::string>{"not-found"});
}

// Texts that are not UTF-8 give each byte as its code point, and the
// bytes in hex beside them.
TEST(KvfinfoJson, TextFieldsEndAtTheFirstZeroAndKeepEveryByte) {
    Folder folder;
    KvfFixture f = extended_fixture();
    // The zero byte ends the text although the ID is longer, so the 'z' may appear neither in the
    // text nor in the hex. The escape, quote and backslash check that the JSON is escaped
    // properly.
    f.image_id = {'a', 0xe9, 0x1b, '"', '\\', 0, 'z'};
    // The length is given because the string would otherwise end at the zero byte inside it. What
    // follows the zero must stay out of the output.
    f.extension->author_name = std::string("\xff\x7f\x01 ok\0hidden", 12);
    // A field filled to its last byte has nothing to mark its end, so the reader has to stop at
    // the field's length: 41 characters, with nothing of the next field behind them.
    f.extension->software_id = std::string(41, 'S'); // no zero byte at all
    f.extension->software_version_letter = 0;
    const std::string path = folder.write("text.kvf", build_kvf(f));
    const std::vector<json> objects = json_lines(kvfinfo({"--json", path}).out);
    ASSERT_EQ(objects.size(), 1u);
    // The byte e9 becomes the code point U+00E9, which is c3 a9 in UTF-8. In the same way ff
    // becomes c3 bf in the author name below.
    EXPECT_EQ(objects[0]["image_id"], "a\xc3\xa9\x1b\"\\");
    EXPECT_EQ(objects[0]["image_id_hex"], "61e91b225c");
    EXPECT_EQ(objects[0]["extension"]["author_name"], "\xc3\xbf\x7f\x01 ok");
    EXPECT_EQ(objects[0]["extension"]["author_name_hex"], "ff7f01206f6b");
    // A zero byte is good UTF-8, so there is no hex beside it.
    EXPECT_FALSE(objects[0]["extension"].contains("software_version_letter_hex"));
    EXPECT_EQ(objects[0]["extension"]["software_id"], std::string(41, 'S'));
    // The version letter is a single character, not a text that ends at zero, so a zero comes out
    // as a string of one character and not as an empty one.
    EXPECT_EQ(objects[0]["extension"]["software_version_letter"], std::string(1, '\0'));
}

TEST(KvfinfoJson, APathThatIsNotUtf8GetsReplacementCharactersAndItsHexBytes) {
    Folder folder;
    // A lone e9 opens a longer UTF-8 sequence that the dot does not continue, so it is replaced by
    // U+FFFD, written ef bf bd. The replacement loses the byte, which is why the hex is needed to
    // get the real name back.
    const std::string path = folder.write("caf\xe9.kvf", build_kvf(KvfFixture{}));
    const std::vector<json> objects = json_lines(kvfinfo({"--json", path}).out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["path"], folder.path + "/caf\xef\xbf\xbd.kvf");
    std::string hex;
    // The loop takes unsigned characters because a negative char would be widened to an int and
    // printed as ffffffe9 instead of e9. The buffer has room for two digits and the closing zero.
    // The hex covers the whole path, folder included.
    for (unsigned char c : path) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    EXPECT_EQ(objects[0]["path_hex"], hex);

    // The same letter as proper UTF-8 passes unchanged, and no hex key is added.
    const std::string utf8 = folder.write("caf\xc3\xa9.kvf", build_kvf(KvfFixture{}));
    const std::vector<json> good = json_lines(kvfinfo({"--json", utf8}).out);
    ASSERT_EQ(good.size(), 1u);
    EXPECT_EQ(good[0]["path"], utf8);
    EXPECT_FALSE(good[0].contains("path_hex"));
}

// ---- Lookup, folders and standard input ----

TEST(KvfinfoModes, PathsAreFoundWithTheTrialExtensionsAndReportedInArgumentOrder) {
    Folder folder;
    folder.write("pic.pmr", build_kvf(KvfFixture{}));
    folder.write("other.kvf", build_kvf(KvfFixture{}));
    const RunResult run =
        kvfinfo({"--check", folder.at("pic"), folder.at("other"), folder.at("none.x")});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = split_lines(run.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], folder.at("pic.pmr") + ": valid");
    EXPECT_EQ(lines[1], folder.at("other.kvf") + ": valid");
    EXPECT_EQ(lines[2].rfind(folder.at("none.x") + ": unreadable: ", 0), 0u) << lines[2];
}

TEST(KvfinfoModes, AMissingFileIsNeverAnsweredByAnotherInAnotherFolder) {
    // Decoys the trial names would reach if they changed a folder's name
    // or a leading "./": photos.ozl and .ozl beside the folders asked in.
    Folder folder;
    folder.write("photos.ozl", build_kvf(KvfFixture{}));
    folder.write(".ozl", build_kvf(KvfFixture{}));
    // This one is no decoy: "./pic" has to find it, which shows that a leading "./" does not stop
    // the trial names from working.
    folder.write("pic.ozl", build_kvf(KvfFixture{}));
    ASSERT_EQ(mkdir(folder.at("photos.2020").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.at("sub").c_str(), 0755), 0);
    RunOptions here;
    here.working_directory = folder.path;
    // The full message is compared, so the list of extensions tried is part of what this test pins
    // down.
    const std::string not_found =
        ": unreadable: no such file (also tried the .kvf, .ozl, .pmr, .hyq and .zeb names)";
    const std::vector<std::string> asked = {"photos.2020/holiday.kvf", "./sub/missing.kvf",
                                            "./pic"};
    const RunResult check = kvfinfo({"--check", asked[0], asked[1], asked[2]}, here);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(
        split_lines(check.out),
        (std::vector<std::string>{asked[0] + not_found, asked[1] + not_found, "./pic.ozl: valid"}));
    const RunResult json_run = kvfinfo({"--json", asked[0], asked[1], asked[2]}, here);
    const std::vector<json> objects = json_lines(json_run.out);
    ASSERT_EQ(objects.size(), 3u) << json_run.out;
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(objects[i]["path"], asked[i]);
        EXPECT_EQ(objects[i]["verdict"], "unreadable");
        EXPECT_EQ(codes_of(objects[i]), (std::vector<std::string>{"not-found"}));
    }
    EXPECT_EQ(objects[2]["path"], "./pic.ozl"); // the file read
    EXPECT_EQ(objects[2]["verdict"], "valid");
    // A list of paths as find prints them goes the same way.
    RunOptions listed = here;
    // The same missing name now comes from standard input, ended by a newline, and must give the
    // same line as on the command line.
    listed.input = asked[1] + "\n";
    const RunResult from_list = kvfinfo({"--check", "--files-from", "-"}, listed);
    EXPECT_EQ(from_list.out, asked[1] + not_found + "\n");
}

TEST(KvfinfoModes, NonFilesAreUnreadable) {
    Folder folder;
    mkdir(folder.at("sub").c_str(), 0755);
    // An ordinary open of a FIFO for reading waits for a writer, and there is none here, so a
    // program that opened it that way would hang instead of giving its line.
    mkfifo(folder.at("pipe.kvf").c_str(), 0644);
    // A folder, a device and a FIFO, the last asked for without its extension. All three share one
    // code, and only the message tells them apart.
    const RunResult run = kvfinfo({"--json", folder.at("sub"), "/dev/null", folder.at("pipe")});
    EXPECT_EQ(run.status, 1);
    const std::vector<json> objects = json_lines(run.out);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[2]["path"], folder.at("pipe.kvf"));
    EXPECT_EQ(objects[2]["problems"][0]["message"], "is a FIFO");
    for (const json& object : objects) {
        EXPECT_EQ(object["verdict"], "unreadable");
        EXPECT_EQ(codes_of(object), std::vector<std::string>{"not-a-file"});
    }
    EXPECT_EQ(keys_of(objects[0]), (std::vector<std::string>{"path", "verdict", "problems"}));
    // The FIFO was found by a trial name: the name given follows the path.
    EXPECT_EQ(objects[2]["given"], folder.at("pipe"));
    EXPECT_EQ(keys_of(objects[2]),
              (std::vector<std::string>{"path", "given", "verdict", "problems"}));
}

// A tree with files of every extension in mixed case, other files, a
// link, an empty folder and a nested folder.
struct WalkTree {
    // The folder is a member, so the tree is removed when the test's WalkTree goes out of scope.
    Folder folder;
    WalkTree() {
        const Bytes good = build_kvf(KvfFixture{});
        mkdir(folder.at("tree").c_str(), 0755);
        mkdir(folder.at("tree/sub").c_str(), 0755);
        mkdir(folder.at("tree/empty").c_str(), 0755);
        // A folder named like an image has to be entered, not reported as a file.
        mkdir(folder.at("tree/dir.kvf").c_str(), 0755);
        folder.write("tree/b.KVF", good);
        folder.write("tree/a.kvf", good);
        folder.write("tree/A.pmr", good);
        // A good image under a foreign extension: a walk chooses by name, so this file must not be
        // listed.
        folder.write("tree/c.txt", good);
        // Three bytes are too short for a header, so this is the one listed file that is not
        // valid, and a walk of the whole tree ends with status 1.
        folder.write("tree/d.Hyq", Bytes(3, 0));
        folder.write("tree/sub/z.zeb", good);
        folder.write("tree/sub/y.oZL", good);
        folder.write("tree/dir.kvf/inner.kvf", good);
        // Both links point inside the tree. Following them would list a.kvf and the files of sub a
        // second time, which the exact lists below would show.
        symlink("a.kvf", folder.at("tree/link.kvf").c_str());
        symlink("sub", folder.at("tree/linked-folder").c_str());
    }
};

TEST(KvfinfoModes, RecursiveWalkIsDepthFirstInByteOrderAndSkipsLinks) {
    WalkTree tree;
    const std::string root = tree.folder.at("tree");
    // The root is given with a slash at its end, yet the lines below have a single slash after it.
    const RunResult run = kvfinfo({"--check", "-r", root + "/"});
    EXPECT_EQ(run.status, 1);
    // Byte order puts capitals before small letters, so A.pmr precedes a.kvf, and '.' before 'i',
    // so d.Hyq precedes dir.kvf. Comparing the whole output also proves that the text file, the
    // links and the empty folder leave no line.
    EXPECT_EQ(run.out, root + "/A.pmr: valid\n" + root + "/a.kvf: valid\n" + root +
                           "/b.KVF: valid\n" + root +
                           "/d.Hyq: not-kvf: the file is 3 bytes long, shorter than the "
                           "18-byte header\n" +
                           root + "/dir.kvf/inner.kvf: valid\n" + root + "/sub/y.oZL: valid\n" +
                           root + "/sub/z.zeb: valid\n");
    EXPECT_EQ(run.err, "");

    // --recursive is the same option; the JSON lines come in the same order.
    const RunResult long_form = kvfinfo({"--json", "--recursive", root});
    const std::vector<json> objects = json_lines(long_form.out);
    ASSERT_EQ(objects.size(), 7u);
    EXPECT_EQ(objects[0]["path"], root + "/A.pmr");
    EXPECT_EQ(objects[6]["path"], root + "/sub/z.zeb");
}

// Calls the walk directly, without a process, because its switch for ignoring the listing's entry
// types is a field of TreeWalk. Some file systems give no types, and the result must be the same
// there.
TEST(FolderWalk, EntriesWithoutATypeInTheListingAreTakenFromFstatat) {
    WalkTree tree;
    const std::string root = tree.folder.at("tree");
    std::vector<std::string> expected;
    for (const char* name :
         {"A.pmr", "a.kvf", "b.KVF", "d.Hyq", "dir.kvf/inner.kvf", "sub/y.oZL", "sub/z.zeb"}) {
        expected.push_back(root + "/" + name);
    }
    for (const bool types_unknown : {false, true}) {
        TreeWalk walk{};
        // Set before the start, so that the root's own listing is covered as well.
        walk.entry_types_unknown = types_unknown;
        tree_walk_start(walk, root);
        std::vector<std::string> found;
        WalkItem item{};
        // The order of calls is start, next until it returns false, then end. Each item is
        // released once its path has been copied into found.
        while (tree_walk_next(walk, item)) {
            found.push_back(item.path);
            walk_item_release(item);
        }
        tree_walk_end(walk);
        EXPECT_EQ(found, expected) << "entry types unknown: " << types_unknown;
    }
}

// An empty folder is not an error: it adds no line and does not spoil the status of the other
// paths.
TEST(KvfinfoModes, AWalkThatFindsNothingWritesNothingAndKeepsTheStatus) {
    WalkTree tree;
    const RunResult empty = kvfinfo({"--check", "-r", tree.folder.at("tree/empty")});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    const RunResult with_file =
        kvfinfo({"--check", "-r", tree.folder.at("tree/empty"), tree.folder.at("tree/a.kvf")});
    EXPECT_EQ(with_file.status, 0);
    EXPECT_EQ(with_file.out, tree.folder.at("tree/a.kvf") + ": valid\n");
}

TEST(KvfinfoModes, AnUnreadableSubfolderGivesOneEntryWhenRunUnprivileged) {
    WalkTree tree;
    // The folder has mode 0, so putting a file into it takes root's rights. The run as another
    // user then cannot list it, and hidden.kvf must not show up.
    mkdir(tree.folder.at("tree/sub/locked").c_str(), 0);
    tree.folder.write("tree/sub/locked/hidden.kvf", build_kvf(KvfFixture{}));
    tree.folder.write("tree/sub/secret.kvf", build_kvf(KvfFixture{}));
    chmod(tree.folder.at("tree/sub/secret.kvf").c_str(), 0);
    RunOptions nobody;
    nobody.user = unprivileged_user;
    const RunResult run = kvfinfo({"--json", "-r", tree.folder.at("tree/sub")}, nobody);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<json> objects = json_lines(run.out);
    // In byte order these are locked, secret.kvf, y.oZL and z.zeb. The locked folder counts as one
    // entry, and the walk goes on behind it.
    ASSERT_EQ(objects.size(), 4u) << run.err;
    EXPECT_EQ(objects[0]["path"], tree.folder.at("tree/sub/locked"));
    EXPECT_EQ(objects[0]["verdict"], "unreadable");
    EXPECT_EQ(codes_of(objects[0]), std::vector<std::string>{"unreadable-folder"});
    EXPECT_EQ(objects[1]["path"], tree.folder.at("tree/sub/secret.kvf"));
    EXPECT_EQ(objects[1]["verdict"], "unreadable");
    // A file that exists but cannot be opened shares this code with folders and devices.
    EXPECT_EQ(codes_of(objects[1]), std::vector<std::string>{"not-a-file"});
    EXPECT_EQ(objects[2]["verdict"], "valid");
    EXPECT_EQ(objects[3]["verdict"], "valid");
    // Gives the folder its rights back before the tree is removed, which needs to list it.
    chmod(tree.folder.at("tree/sub/locked").c_str(), 0755);
}

TEST(KvfinfoModes, AFolderWithoutRecursionIsNotAFile) {
    WalkTree tree;
    const RunResult run = kvfinfo({"--check", tree.folder.at("tree")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.rfind(tree.folder.at("tree") + ": unreadable: is a folder", 0), 0u)
        << run.out;
}

TEST(KvfinfoModes, ADashReadsOneFileFromStandardInput) {
    RunOptions piped;
    const Bytes bytes = build_kvf(full_extended());
    // Built from iterators because the image holds zero bytes, at which a C string would end.
    piped.input = std::string(bytes.begin(), bytes.end());
    const RunResult check = kvfinfo({"--check", "-"}, piped);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "-: valid\n");
    const std::vector<json> objects = json_lines(kvfinfo({"--json", "--tables", "-"}, piped).out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["path"], "-");
    EXPECT_EQ(objects[0]["size"], bytes.size());
    EXPECT_EQ(objects[0]["developer_directory"]["entries"], 3);
    // The tables lie at offsets within the file, so this shows that piped input can be examined as
    // fully as a named file.
    EXPECT_EQ(objects[0]["scan_line_table"].size(), 3u);

    piped.input = "not an image";
    const RunResult text = kvfinfo({"--check", "-"}, piped);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "-: not-kvf: the file is 12 bytes long, shorter than the 18-byte header\n");

    // A closed standard input is opened on the null device at start: it
    // reads as empty.  One that cannot be read, a folder, is unreadable.
    RunOptions closed;
    // No input at all means a closed descriptor, which is not the same as an empty input text.
    closed.input.reset();
    const RunResult none = kvfinfo({"--check", "-"}, closed);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "-: not-kvf: the file is 0 bytes long, shorter than the 18-byte header\n");
    RunOptions folder;
    // A folder can be opened for reading, but reading from it fails, which gives a read error
    // without any special device.
    folder.input_fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder.input_fd, 0);
    const RunResult unreadable = kvfinfo({"--check", "-"}, folder);
    close(folder.input_fd);
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.out, "-: unreadable: standard input cannot be read: Is a directory\n");
}

TEST(KvfinfoModes, AnUnreadableFileIsReportedWhenRunUnprivileged) {
    Folder folder;
    const std::string path = folder.write("locked.kvf", build_kvf(KvfFixture{}));
    // Root could read the file in spite of its mode, hence the run as another user. The folder
    // stays open to all, so the name is found and it is the opening that fails.
    chmod(path.c_str(), 0);
    RunOptions nobody;
    nobody.user = unprivileged_user;
    const RunResult run = kvfinfo({"--check", path}, nobody);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, path + ": unreadable: cannot be opened: Permission denied\n") << run.err;
}

// ---- Usage, help, version and output failures ----

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    // The test puts the program's name before this text and the hint after it, then compares the
    // whole of standard error.
    const char* what; // the line between "kvfinfo: " and "; try 'kvfinfo --help'"
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// Each row begins with --json or --check, since any other first argument leads to the classic
// behaviour and not to these messages. In "-rq" the r is accepted and only the q is blamed.
const UsageCase usage_errors[] = {
    {"json_without_path", {"--json"}, "no PATH given"},
    {"check_without_path", {"--check", "-r"}, "no PATH given"},
    {"json_with_check", {"--json", "--check", "x"}, "--json and --check cannot be used together"},
    {"check_with_json", {"--check", "--json", "x"}, "--json and --check cannot be used together"},
    {"json_after_a_path", {"--check", "x", "--json"}, "--json and --check cannot be used together"},
    {"tables_without_json", {"--check", "--tables", "x"}, "--tables needs --json"},
    {"unknown_short_option", {"--json", "-x", "x"}, "unknown option '-x'"},
    {"unknown_option_after_a_path", {"--json", "x", "-rq"}, "unknown option '-q'"},
    {"unknown_long_option", {"--check", "--bogus", "x"}, "unknown option '--bogus'"},
    {"argument_to_a_flag",
     {"--check", "--recursive=yes", "x"},
     "option '--recursive' takes no value"},
};

class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrorTest, PrintsOneLineOnStandardErrorAndExits2) {
    // The x in the rows need not exist: a usage error is found before any PATH is examined, so
    // standard output stays empty. Status 2 keeps it apart from the 1 of a bad file.
    const RunResult run = kvfinfo(GetParam().arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("kvfinfo: ") + GetParam().what + "; try 'kvfinfo --help'\n");
}

INSTANTIATE_TEST_SUITE_P(Arguments, UsageErrorTest, ::testing::ValuesIn(usage_errors),
                         [](const ::testing::TestParamInfo<UsageCase>& info) {
                             return info.param.name;
                         });

TEST(KvfinfoModes, OptionsMayFollowThePathsUntilADoubleDash) {
    Folder folder;
    mkdir(folder.at("tree").c_str(), 0755);
    const std::string inner = folder.write("tree/pic.kvf", build_kvf(KvfFixture{}));
    // The folder comes before -r, so its fate can be decided only after all the arguments have
    // been read.
    const RunResult after = kvfinfo({"--check", folder.at("tree"), "-r"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, inner + ": valid\n");

    // After "--" an option is a PATH.
    const RunResult dashes = kvfinfo({"--check", "--", folder.at("tree/pic"), "-r"}, RunOptions());
    EXPECT_EQ(dashes.status, 1);
    const std::vector<std::string> lines = split_lines(dashes.out);
    ASSERT_EQ(lines.size(), 2u) << dashes.out;
    EXPECT_EQ(lines[0], inner + ": valid");
    EXPECT_EQ(lines[1], "-r: unreadable: no such file (also tried the .kvf, .ozl, .pmr, .hyq "
                        "and .zeb names)");
}

TEST(KvfinfoModes, OtherFirstArgumentsKeepTheClassicBehaviour) {
    const std::string usage =
        "kvfinfo 1.0: report on one KVF image file\nUsage: kvfinfo [filename]\n";
    // Only an exact --json or --check in first place chooses the new modes. A value, a shortened
    // name or another option in front gives the old usage text with status 0, even where --json
    // follows.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"-"}, {"-x"}, {"-r"}, {"--tables"}, {"--json=1"}, {"--jso"}, {"-r", "--json", "x"}}) {
        const RunResult run = kvfinfo(arguments);
        EXPECT_EQ(run.status, 0) << arguments[0];
        EXPECT_EQ(run.out, usage) << arguments[0];
        EXPECT_EQ(run.err, "");
    }
    Folder folder;
    const std::string path = folder.write("pic.kvf", build_kvf(KvfFixture{}));
    // With a file name first, the classic report is written and the later --json has no effect on
    // it.
    const RunResult later = kvfinfo({path, "--json"});
    EXPECT_EQ(later.status, 0);
    EXPECT_EQ(
        later.out.rfind("kvfinfo 1.0: report on one KVF image file\nKVF File: " + path + "\n", 0),
        0u);
}

TEST(KvfinfoModes, HelpAndVersionPrintOnStandardOutputAndExit0) {
    const RunResult help = kvfinfo({"--help"});
    EXPECT_EQ(help.status, 0);
    // The help is compared with a text kept in a file, so a change to one needs the same change to
    // the other.
    EXPECT_EQ(help.out, read_text_file(std::string(EXPECTED_DIR) + "/kvfinfo-help.txt"));
    EXPECT_EQ(help.err, "");
    const RunResult version = kvfinfo({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kvfinfo (kvftools) 1.1\n");
    EXPECT_EQ(version.err, "");
    // Help and version win over the rest of the command line: the first of these has no PATH,
    // which would otherwise be a usage error, and the second does not report on x.
    EXPECT_EQ(kvfinfo({"--json", "--help"}).out, help.out);
    EXPECT_EQ(kvfinfo({"--check", "x", "--version"}).out, version.out);
}

// Standard output on a full device or a pipe without a reader.
RunResult kvfinfo_to(int output_fd, const std::vector<std::string>& arguments) {
    // The descriptor stays the caller's to close, so one can serve several runs.
    RunOptions options;
    options.output_fd = output_fd;
    return kvfinfo(arguments, options);
}

TEST(KvfinfoModes, AFailedWriteEndsTheRunWithAMessageAndStatus1AClosedPipeWithStatus1Alone) {
    Folder folder;
    const std::string path = folder.write("pic.kvf", build_kvf(KvfFixture{}));
    // Writing to this device fails with "No space left on device", as on a full disk. The help and
    // version texts are tried too, since a lost write must not end in status 0 there either.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--json", path}, {"--check", path}, {"--help"}, {"--version"}}) {
        const RunResult run = kvfinfo_to(full, arguments);
        EXPECT_EQ(run.status, 1) << arguments[0];
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
        // One failure gives one line, however many writes were still to come.
        EXPECT_EQ(split_lines(run.err).size(), 1u) << run.err;
    }
    close(full);

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // With the reading end closed before the run, the first write finds no reader. By default that
    // raises a signal that would end the process, so the program has to survive it to return a
    // status of its own.
    close(pipe_ends[0]);
    const RunResult broken = kvfinfo_to(pipe_ends[1], {"--check", path});
    close(pipe_ends[1]);
    // A reader gone away: status 1 and no line.
    EXPECT_FALSE(broken.signalled);
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err, "");
}

} // namespace
