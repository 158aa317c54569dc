// In-process checks of one file held in memory: allocation failures of the
// tables, and the JSON writer's strings against a real parser.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "failing_allocator.h"
#include "file_text.h"
#include "batch/file_check.h"
#include "batch/file_report.h"
#include "batch/json_writer.h"
#include "kvf_builder.h"

namespace {

using json = nlohmann::ordered_json;

std::vector<uint8_t> file_with_both_tables() {
    KvfFixture f = extended_fixture();
    f.color_correction = std::vector<uint16_t>{};
    f.scan_lines = std::vector<uint32_t>{};
    return build_kvf(f);
}

// The bytes checked with the tables by a reader whose allocation
// `allocator.fail_at` fails, problems ordered; the caller releases it.
void check_failing(FileCheck& check, const std::vector<uint8_t>& bytes,
                   FailingAllocator& allocator) {
    KvfOptions options;
    kvf_options_init(&options);
    options.allocator = failing_kvf_allocator(allocator);
    check_memory(check, bytes.data(), bytes.size(), true, &options);
    order_problems(check);
}

// Fails allocation N of the reader for N = 1, 2, ... until none fails:
// each failure makes the file unreadable with one out-of-memory problem and
// a JSON line of path, verdict and problems alone, and every block given
// is given back; with none failing it is valid.
TEST(FileCheck, EachFailedReaderAllocationGivesExactlyOneOutOfMemoryProblem) {
    const std::vector<uint8_t> bytes = file_with_both_tables();
    for (int n = 1;; ++n) {
        ASSERT_LE(n, 10) << "allocations never stop";
        FailingAllocator allocator;
        allocator.fail_at = n;
        FileCheck check{};
        check_failing(check, bytes, allocator);
        std::string line;
        append_json_line(line, "t.kvf", std::string(), check, true);
        const KvfVerdict verdict = file_verdict(check);
        release_file_check(check);
        EXPECT_EQ(allocator.outstanding, 0) << n;
        const json object = json::parse(line, nullptr, false);
        ASSERT_FALSE(object.is_discarded()) << line;
        if (!allocator.fired) {
            EXPECT_EQ(n, 4) << "one allocation for the reader and one for each table";
            EXPECT_EQ(object["verdict"], "valid");
            EXPECT_EQ(object["color_correction_table"].size(), 256u);
            EXPECT_EQ(object["scan_line_table"].size(), 3u);
            break;
        }
        EXPECT_EQ(verdict, KVF_VERDICT_UNREADABLE) << n;
        ASSERT_EQ(object["problems"].size(), 1u) << line;
        EXPECT_EQ(object["problems"][0]["code"], "out-of-memory");
        EXPECT_EQ(object.size(), 3u) << line;
    }
}

// kvfinfo's own problem joins the reader's: errors first, so the table
// that found no memory comes before the scan's warning, and it makes the
// file unreadable whatever the scan found.
TEST(FileCheck, OwnProblemsComeAmongTheReadersErrorsBeforeItsWarnings) {
    KvfFixture f = extended_fixture();
    f.color_correction = std::vector<uint16_t>{};
    f.extension->extension_size = 7;
    KvfLayout at;
    const std::vector<uint8_t> bytes = build_kvf(f, &at);
    FailingAllocator allocator;
    allocator.fail_at = 2; // the colour-correction table
    FileCheck check{};
    check_failing(check, bytes, allocator);
    std::string line;
    append_check_line(line, "t.kvf", check, false);
    EXPECT_EQ(file_verdict(check), KVF_VERDICT_UNREADABLE);
    release_file_check(check);
    EXPECT_TRUE(allocator.fired);
    EXPECT_EQ(line, "t.kvf: unreadable: no memory for the table at offset " +
                        std::to_string(at.color_correction_offset) +
                        "; extension_size is 7, not 495\n");
}

TEST(JsonWriter, ByteStringsGiveEveryByteAsItsCodePoint) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    std::string out;
    JsonWriter w = json_writer(out);
    json_begin_array(w);
    json_byte_string(w, bytes.data(), bytes.size());
    json_number(w, 18446744073709551615u);
    json_begin_object(w);
    json_key(w, "a");
    json_begin_array(w);
    json_end_array(w);
    json_key(w, "b");
    json_number(w, 0);
    json_end_object(w);
    json_end_array(w);
    const json value = json::parse(out, nullptr, false);
    ASSERT_FALSE(value.is_discarded()) << out;
    std::u32string decoded;
    const std::string text = value[0];
    // Decode the parser's UTF-8 back to code points.
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            decoded += lead;
            i += 1;
        } else {
            decoded += static_cast<char32_t>(((lead & 0x1f) << 6) | (text[i + 1] & 0x3f));
            i += 2;
        }
    }
    ASSERT_EQ(decoded.size(), 256u);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(decoded[b], static_cast<char32_t>(b)) << b;
    EXPECT_EQ(value[1], 18446744073709551615u);
    EXPECT_EQ(value[2].dump(), "{\"a\":[],\"b\":0}");
}

TEST(JsonWriter, Utf8StringsPassValidTextAndReplaceEachInvalidByte) {
    const struct {
        std::string in;
        std::string parsed;
    } cases[] = {
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"q\"\\\x01\x7f", "q\"\\\x01\x7f"},
    };
    for (const auto& c : cases) {
        std::string out;
        JsonWriter w = json_writer(out);
        json_utf8_string(w, c.in.data(), c.in.size());
        const json value = json::parse(out, nullptr, false);
        ASSERT_FALSE(value.is_discarded()) << out;
        EXPECT_EQ(value.get<std::string>(), c.parsed) << out;
        EXPECT_EQ(is_valid_utf8(c.in.data(), c.in.size()), c.in == c.parsed) << out;
    }
}

} // namespace
