// The JSON object's header and extension values against the classic
// report of the same file: the report is read back line by line with its
// own formats, and every value it prints must equal the JSON's.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "full_extended_fixture.h"
#include "kvf_builder.h"
#include "run_program.h"

namespace {

using json = nlohmann::ordered_json;

// In calendar order, because the index plus one becomes save_month: March is at index 2 and gives
// 3.
const char* const month_names[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// A line shorter than the prefix compares unequal, so short and empty lines need no check of their
// own.
bool starts_with(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// Call it after starts_with has matched: substr throws when the prefix is longer than the line.
// The rest is kept byte for byte, leading spaces included.
std::string after(const std::string& line, const char* prefix) {
    return line.substr(std::strlen(prefix));
}

// What the classic report says, as JSON keys of the header and extension
// objects (only what it prints).
struct ClassicValues {
    // Both begin as empty objects and gain a key when its line is found. An extension that stays
    // empty means that the report printed no extension value.
    json header = json::object();
    json extension = json::object();
    // This and the two members below stay null until the report prints them, which tells the test
    // to skip their comparison.
    json image_id;
    json stamp;
    json developer_entries;
};

// Tries one line against each format in turn; the first match stores its values and ends the
// chain. sscanf returns how many values it converted, so a result equal to the number wanted means
// that the text before the last value matched too. Lines that match nothing are passed over.
ClassicValues read_classic_report(const std::string& report) {
    ClassicValues v;
    const std::vector<std::string> lines = split_lines(report);
    // Scratch for the conversions, shared by the whole chain. A value is meaningful just inside
    // the branch whose sscanf returned the full count, since a failed attempt may already have
    // overwritten some.
    unsigned a, b, c, d, e;
    bool in_comments = false;
    json comments = json::array();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const char* s = line.c_str();
        char letter = 0;
        // Comes before the other formats, so that an author's comment worded like a report line is
        // kept as a comment and not taken for a value.
        if (in_comments) {
            if (line == "[End of Author Comments]") {
                in_comments = false;
            } else {
                comments.push_back(line);
            }
        } else if (std::sscanf(s, "ID Field Length          = %u", &a) == 1) {
            v.header["id_length"] = a;
        } else if (std::sscanf(s, "Color Map Type           = %u", &a) == 1) {
            v.header["color_map_type"] = a;
        } else if (std::sscanf(s, "Image Type               = %u", &a) == 1) {
            v.header["image_type"] = a;
            // The name stands on the following line behind two characters of indentation. The
            // index is not advanced, so the loop goes over that line again as an ordinary one.
            v.header["image_type_name"] = lines[i + 1].substr(2);
        } else if (std::sscanf(s, "Color Map Origin         = 0x%x", &a) == 1) {
            v.header["color_map_origin"] = a;
        } else if (std::sscanf(s, "Color Map Length         = 0x%x", &a) == 1) {
            v.header["color_map_length"] = a;
        } else if (std::sscanf(s, "Color Map Entry Size     = %u", &a) == 1) {
            v.header["color_map_entry_size"] = a;
        } else if (std::sscanf(s, "Image X-Origin, Y-Origin =  %u, %u", &a, &b) == 2) {
            v.header["x_origin"] = a;
            v.header["y_origin"] = b;
        } else if (std::sscanf(s, "Image Width, Height      =  %u, %u", &a, &b) == 2) {
            v.header["width"] = a;
            v.header["height"] = b;
        } else if (std::sscanf(s, "Image Pixel Depth        = 0x%x", &a) == 1) {
            v.header["pixel_depth"] = a;
        } else if (std::sscanf(s, "Image Descriptor         = 0x%x", &a) == 1) {
            v.header["image_descriptor"] = a;
        } else if (std::sscanf(s, "  %u Attribute Bits Per Pixel", &a) == 1) {
            v.header["attribute_bits"] = a;
        } else if (starts_with(line, "  First Pixel Destination is ")) {
            std::string name = after(line, "  First Pixel Destination is ");
            // Turns the report's wording into the JSON's spelling: a text such as Lower Left
            // becomes lower-left.
            for (char& ch : name) ch = ch == ' ' ? '-' : static_cast<char>(std::tolower(ch));
            v.header["first_pixel_destination"] = name;
        } else if (starts_with(line, "  Two Way")) {
            v.header["interleave"] = "two-way";
        } else if (starts_with(line, "  Four Way")) {
            v.header["interleave"] = "four-way";
        } else if (line == "Image ID:") {
            v.image_id = lines[i + 1].substr(2);
        } else if (line == "Quintovare KVF File Format Version = 2.0") {
            // For this version the report prints no size, so the line itself stands for 495; other
            // sizes are printed and read by the next branch.
            v.extension["extension_size"] = 495;
        } else if (std::sscanf(s,
                               "Quintovare KVF File Format Version = UNKNOWN, extension size = %u",
                               &a) == 1) {
            v.extension["extension_size"] = a;
        } else if (starts_with(line, "Author                             = ")) {
            v.extension["author_name"] = after(line, "Author                             = ");
        } else if (line == "Author Comments:") {
            in_comments = true;
        } else if (starts_with(line, "Date Image Saved                   = ")) {
            const std::string rest = after(line, "Date Image Saved                   = ");
            for (unsigned m = 0; m < 12; ++m) {
                // No month's name begins another, so at most one matches. Without a match
                // save_month stays out and is not compared.
                if (starts_with(rest, month_names[m])) v.extension["save_month"] = m + 1;
            }
            // Skips the month's name to the first space, from where the day, year and time can be
            // read. Either all five numbers are stored or none.
            const char* numbers = std::strchr(rest.c_str(), ' ');
            if (numbers != nullptr &&
                std::sscanf(numbers, " %u, %u at %u:%u:%u", &a, &b, &c, &d, &e) == 5) {
                v.extension["save_day"] = a;
                v.extension["save_year"] = b;
                v.extension["save_hour"] = c;
                v.extension["save_minute"] = d;
                v.extension["save_second"] = e;
            }
        } else if (starts_with(line, "Job Name/ID                        = ")) {
            v.extension["job_name"] = after(line, "Job Name/ID                        = ");
        } else if (std::sscanf(s, "Job Elapsed Time                   = %u:%u:%u", &a, &b, &c) ==
                   3) {
            v.extension["job_hours"] = a;
            v.extension["job_minutes"] = b;
            v.extension["job_seconds"] = c;
        } else if (starts_with(line, "Software ID                        = ")) {
            v.extension["software_id"] = after(line, "Software ID                        = ");
        } else if (std::sscanf(s, "Software Version                   = %u.%u%c", &a, &b,
                               &letter) == 3) {
            // The JSON holds the version as hundredths: 1.25b gives 1 * 100 + 25 = 125 and the
            // letter b.
            v.extension["software_version"] = a * 100 + b;
            v.extension["software_version_letter"] = std::string(1, letter);
        } else if (std::sscanf(
                       s,
                       "Key Color: 0x%x(%*d) Alpha, 0x%x(%*d) Red, 0x%x(%*d) Green, 0x%x(%*d) Blue",
                       &a, &b, &c, &d) == 4) {
            // Puts the four bytes back into one number with alpha on top: 0x12, 0x34, 0x56 and
            // 0x78 give 0x12345678. The decimals in brackets are read with %*d, which stores
            // nothing and is not counted, hence 4 and not 8.
            v.extension["key_color"] = (a << 24) | (b << 16) | (c << 8) | d;
        } else if (std::sscanf(s, "Color Correction Offset            = 0x%x", &a) == 1) {
            v.extension["color_correction_offset"] = a;
        } else if (std::sscanf(s, "Postage Stamp Offset               = 0x%x", &a) == 1) {
            v.extension["postage_stamp_offset"] = a;
        } else if (std::sscanf(s, "Postage Stamp Width, Height        = %u, %u", &a, &b) == 2) {
            v.stamp = json{{"width", a}, {"height", b}};
        } else if (std::sscanf(s, "Scan Line Offset                   = 0x%x", &a) == 1) {
            v.extension["scan_line_offset"] = a;
        } else if (std::sscanf(s, "Developer Directory contains %u Entries", &a) == 1) {
            v.developer_entries = a;
        } else if (line == "No Alpha Data Present" ||
                   line == "Inconsistent Alpha Data Specification") {
            // Two different lines lead to 0, so this value alone does not tell which of them the
            // report printed.
            v.extension["alpha_attribute"] = 0;
        } else if (line == "Alpha Data Undefined and Can Be Ignored") {
            v.extension["alpha_attribute"] = 1;
        } else if (line == "Alpha Data Undefined but Should Be Retained") {
            v.extension["alpha_attribute"] = 2;
        } else if (line == "Useful Alpha Data Present") {
            v.extension["alpha_attribute"] = 3;
        } else if (line == "Pre-Multiplied Alpha Data Present") {
            v.extension["alpha_attribute"] = 4;
        }
    }
    // Added when at least one comment line was read. An empty array would otherwise make the
    // extension look present in files without one.
    if (!comments.empty()) v.extension["author_comments"] = comments;
    return v;
}

// The fixture is held as a function, so it is built when its test runs and not while the static
// table is set up.
struct AgreementCase {
    const char* name;
    std::function<KvfFixture()> fixture;
};

// GoogleTest finds this by its name and the argument's type, and prints the case's name where it
// would otherwise dump the object's bytes.
void PrintTo(const AgreementCase& c, std::ostream* os) { *os << c.name; }

// Every field set, with header values whose decimal forms need padding.
KvfFixture everything_set() {
    KvfFixture f = full_extended();
    // The leading spaces must survive in both outputs, so trimming in either one would show as a
    // difference.
    f.extension->author_name = "  Ada L.";
    f.extension->author_comments[3] = "fourth";
    f.extension->alpha_attribute = 4;
    f.header.x_origin = 300;
    f.header.y_origin = 20000;
    f.header.image_descriptor = 0x5f;
    return f;
}

const AgreementCase agreement_cases[] = {
    {"plain_true_colour", [] { return KvfFixture{}; }},
    {"plain_colour_mapped",
     [] {
         KvfFixture f;
         f.header.image_type = 1;
         f.header.color_map_type = 1;
         f.header.color_map_origin = 0x1234;
         f.header.color_map_length = 16;
         f.header.color_map_entry_size = 16;
         f.header.pixel_depth = 8;
         f.header.image_descriptor = 0x90;
         return f;
     }},
    {"extended_everything", everything_set},
    {"extended_defaults", [] { return extended_fixture(); }},
    {"unknown_version_and_obsolete_type",
     [] {
         KvfFixture f = extended_fixture();
         // Any size but 495 would do; it leads the report to its UNKNOWN line, which prints the
         // number.
         f.extension->extension_size = 400;
         f.header.image_type = 34;
         f.header.image_descriptor = 0x88;
         return f;
     }},
    {"application_type_four_way",
     [] {
         KvfFixture f = extended_fixture();
         f.header.image_type = 200;
         f.header.image_descriptor = 0xa1;
         f.extension->alpha_attribute = 2;
         return f;
     }},
};

class JsonClassicAgreementTest : public ::testing::TestWithParam<AgreementCase> {};

// Runs kvfinfo twice on one file and compares in the direction from report to JSON: what the
// report prints must be in the JSON, while further JSON keys are no failure.
TEST_P(JsonClassicAgreementTest, EveryValueTheClassicReportPrintsEqualsTheJsonOne) {
    const std::string folder = make_temp_dir();
    const std::string path = folder + "/agree.kvf";
    write_kvf(path, GetParam().fixture());
    const RunResult classic = run_program(KVFINFO_PATH, {path});
    const RunResult run = run_program(KVFINFO_PATH, {"--json", path});
    // Removed before the first ASSERT, which would leave the function early and the folder behind.
    remove_tree(folder);
    ASSERT_EQ(classic.status, 0);
    const json object = json::parse(run.out, nullptr, false);
    ASSERT_FALSE(object.is_discarded()) << run.out;

    const ClassicValues values = read_classic_report(classic.out);
    // Guards against a comparison of nothing: if the report's wording changed, its lines would
    // stop matching and the loop would pass with few values. Fifteen header keys are read without
    // the interleave, which not every file prints.
    EXPECT_GE(values.header.size(), 15u) << classic.out;
    for (auto item = values.header.begin(); item != values.header.end(); ++item) {
        EXPECT_EQ(object["header"][item.key()], item.value()) << item.key();
    }
    // The report has a line for two-way and four-way interleave alone, so when it is silent the
    // JSON must give one of the two remaining names.
    if (!object["header"]["interleave"].is_null() && !values.header.contains("interleave")) {
        const std::string interleave = object["header"]["interleave"];
        EXPECT_TRUE(interleave == "none" || interleave == "reserved") << interleave;
    }
    if (!values.image_id.is_null()) {
        EXPECT_EQ(object["image_id"], values.image_id);
    }
    // Checks both directions: an extension object without report values fails as much as report
    // values without the object.
    EXPECT_EQ(object.contains("extension"), !values.extension.empty());
    for (auto item = values.extension.begin(); item != values.extension.end(); ++item) {
        if (item.key() == "author_comments") {
            // The report leaves out blank lines; the JSON has all four.
            json shown = json::array();
            for (const json& line : object["extension"]["author_comments"]) {
                if (!line.get<std::string>().empty()) shown.push_back(line);
            }
            // With the blank lines dropped, what remains must agree in text and order.
            EXPECT_EQ(shown, item.value());
        } else {
            EXPECT_EQ(object["extension"][item.key()], item.value()) << item.key();
        }
    }
    if (!values.stamp.is_null()) {
        // Compares the whole object, so the JSON's stamp may hold nothing besides width and
        // height.
        EXPECT_EQ(object["postage_stamp"], values.stamp);
    }
    if (!values.developer_entries.is_null()) {
        EXPECT_EQ(object["developer_directory"]["entries"], values.developer_entries);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JsonClassicAgreementTest, ::testing::ValuesIn(agreement_cases),
                         [](const ::testing::TestParamInfo<AgreementCase>& info) {
                             // The case's name becomes part of the test's name, so it must be
                             // unique in the table and consist of letters, digits and underscores.
                             return info.param.name;
                         });

} // namespace
