// The format's facts, the status texts, the problem table and the version.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <kvf/kvf.h>

namespace {

// The number and the text state the same version, 2 x 10000 + 1 x 100 + 0 = 20100 for 2.1.0, so a
// new version changes both expectations together.
TEST(ReaderFacts, VersionAndStatusTexts) {
    EXPECT_EQ(kvf_version(), uint32_t{KVF_VERSION});
    EXPECT_EQ(KVF_VERSION, 20100);
    EXPECT_STREQ(kvf_version_text(), "2.1.0");
    std::set<std::string> texts;
    // Relies on the statuses being consecutive with KVF_FILE_CHANGED last. A status added after it
    // is not covered until this bound and the count below are moved.
    for (int s = KVF_OK; s <= KVF_FILE_CHANGED; ++s) {
        const char* text = kvf_status_text(static_cast<KvfStatus>(s));
        ASSERT_NE(text, nullptr);
        EXPECT_STRNE(text, "unknown status") << s;
        texts.insert(text);
    }
    // The set drops duplicates, so this size is reached only if no two statuses share a text.
    EXPECT_EQ(texts.size(), size_t{KVF_FILE_CHANGED} + 1);
    // The texts the programs print today.
    EXPECT_STREQ(kvf_status_text(KVF_NOT_A_FILE), "not a regular file");
    EXPECT_STREQ(kvf_status_text(KVF_NO_MEMORY), "out of memory");
    EXPECT_STREQ(kvf_status_text(KVF_FILE_CHANGED), "the file shrank while it was read");
    EXPECT_STREQ(kvf_status_text(static_cast<KvfStatus>(99)), "unknown status");
}

TEST(ReaderFacts, TheProblemTableGivesEachCodeItsNameSeverityAndVerdict) {
    std::set<std::string> names;
    for (int c = 0; c < KVF_PROBLEM_CODE_COUNT; ++c) {
        const KvfProblemCode code = static_cast<KvfProblemCode>(c);
        names.insert(kvf_problem_code_name(code));
        // The codes of 2.1 come after the warnings of 2.0; among them
        // color-map-past-end, image-data-past-end and name-too-long are errors.
        const bool warning = c >= KVF_PROBLEM_EXTENSION_SIZE &&
                             c != KVF_PROBLEM_COLOR_MAP_PAST_END &&
                             c != KVF_PROBLEM_IMAGE_DATA_PAST_END &&
                             c != KVF_PROBLEM_NAME_TOO_LONG;
        EXPECT_EQ(kvf_problem_severity(code), warning ? KVF_SEVERITY_WARNING : KVF_SEVERITY_ERROR)
            << c;
        // The expected verdicts are built in layers, and a later line overrides an earlier one, so
        // the order matters: damaged by default, valid for warnings, unreadable for the first
        // codes and name-too-long. The last step changes only the plain verdict, the one asked for
        // with 0; the extended one, asked for with 1, keeps what the lines above gave it.
        KvfVerdict plain = KVF_VERDICT_DAMAGED, extended = KVF_VERDICT_DAMAGED;
        if (warning) plain = extended = KVF_VERDICT_VALID;
        if (c <= KVF_PROBLEM_OUT_OF_MEMORY || c == KVF_PROBLEM_NAME_TOO_LONG)
            plain = extended = KVF_VERDICT_UNREADABLE;
        if (c == KVF_PROBLEM_SHORT_FILE || c == KVF_PROBLEM_IMPLAUSIBLE_HEADER)
            plain = KVF_VERDICT_NOT_KVF;
        EXPECT_EQ(kvf_problem_verdict(code, 0), plain) << kvf_problem_code_name(code);
        EXPECT_EQ(kvf_problem_verdict(code, 1), extended) << kvf_problem_code_name(code);
    }
    // As many names as codes means that no two codes share one. A single code named "unknown"
    // would still pass this count, which is why the next line looks for it.
    EXPECT_EQ(names.size(), size_t{KVF_PROBLEM_CODE_COUNT});
    EXPECT_EQ(names.count("unknown"), 0u);
    EXPECT_STREQ(kvf_problem_code_name(KVF_PROBLEM_IMPLAUSIBLE_EXTENDED_HEADER),
                 "implausible-extended-header");
    // Fixes the number itself: a code inserted before this one would shift it and change what
    // callers who stored the number read.
    EXPECT_EQ(KVF_PROBLEM_COLOR_MAP_PAST_END, 20);
    EXPECT_STREQ(kvf_problem_code_name(KVF_PROBLEM_OVERLAPPING_AREAS), "overlapping-areas");
    // Codes outside the table: the strictest of everything.
    for (int c : {int{KVF_PROBLEM_CODE_COUNT}, 1000, -1}) {
        const KvfProblemCode code = static_cast<KvfProblemCode>(c);
        EXPECT_STREQ(kvf_problem_code_name(code), "unknown") << c;
        EXPECT_EQ(kvf_problem_severity(code), KVF_SEVERITY_ERROR) << c;
        EXPECT_EQ(kvf_problem_verdict(code, 0), KVF_VERDICT_UNREADABLE) << c;
        EXPECT_EQ(kvf_problem_verdict(code, 1), KVF_VERDICT_UNREADABLE) << c;
    }
    // The other lookups by number, outside their enums.
    for (int v : {1000, -1}) {
        EXPECT_STREQ(kvf_verdict_name(static_cast<KvfVerdict>(v)), "unknown") << v;
        EXPECT_STREQ(kvf_severity_name(static_cast<KvfSeverity>(v)), "unknown") << v;
        EXPECT_STREQ(kvf_area_name(static_cast<KvfAreaKind>(v)), "unknown") << v;
        EXPECT_STREQ(kvf_status_text(static_cast<KvfStatus>(v)), "unknown status") << v;
    }
    // One past the last enumerator, for the exact end of each name table. These three checks
    // assume which enumerator is last, so a verdict, severity or area kind added at the end has to
    // be named here instead.
    EXPECT_STREQ(kvf_verdict_name(static_cast<KvfVerdict>(KVF_VERDICT_UNREADABLE + 1)),
                 "unknown");
    EXPECT_STREQ(kvf_severity_name(static_cast<KvfSeverity>(KVF_SEVERITY_WARNING + 1)),
                 "unknown");
    EXPECT_STREQ(kvf_area_name(static_cast<KvfAreaKind>(KVF_AREA_DEVELOPER_DIRECTORY + 1)),
                 "unknown");
    // The verdicts and severities by the names kvfinfo prints.
    EXPECT_STREQ(kvf_verdict_name(KVF_VERDICT_VALID), "valid");
    EXPECT_STREQ(kvf_verdict_name(KVF_VERDICT_DAMAGED), "damaged");
    EXPECT_STREQ(kvf_verdict_name(KVF_VERDICT_NOT_KVF), "not-kvf");
    EXPECT_STREQ(kvf_verdict_name(KVF_VERDICT_UNREADABLE), "unreadable");
    EXPECT_STREQ(kvf_severity_name(KVF_SEVERITY_ERROR), "error");
    EXPECT_STREQ(kvf_severity_name(KVF_SEVERITY_WARNING), "warning");
}

TEST(ReaderFacts, ImageTypesAndDescriptorBits) {
    // Counts in an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int t = 0; t < 256; ++t) {
        const uint8_t type = static_cast<uint8_t>(t);
        // The gaps between the defined types. Types from 128 up count as defined, although the
        // name of 200 below calls them application specific.
        const bool undefined = (t >= 4 && t <= 8) || (t >= 12 && t <= 31) || (t >= 36 && t <= 127);
        EXPECT_EQ(kvf_image_type_is_defined(type) == 0, undefined) << t;
        // The two properties overlap without being the same: 1 is mapped but not compressed, 10
        // and 11 are compressed but not mapped, and 9 and 32 to 35 are both.
        const bool compressed = (t >= 9 && t <= 11) || (t >= 32 && t <= 35);
        const bool mapped = t == 1 || t == 9 || (t >= 32 && t <= 35);
        EXPECT_EQ(kvf_image_type_is_compressed(type) != 0, compressed) << t;
        EXPECT_EQ(kvf_image_type_is_color_mapped(type) != 0, mapped) << t;
    }
    EXPECT_STREQ(kvf_image_type_name(2),
                 "Uncompressed True Color Image (e.g., HYQ, KALVO 16/24/32)");
    EXPECT_STREQ(kvf_image_type_name(200), "Unknown Image Type - Application Specific");
    EXPECT_STREQ(kvf_image_type_name(50), "Unknown Image Type");

    // One descriptor byte holds three fields, and the inputs set neighbouring bits to show that
    // they are masked off. 0xf8 has 8 in its low four bits; 0x3f has bits 4 and 5 set, whatever
    // the low four hold; 0xbf is 10111111, whose top two bits, 10, mean four-way.
    EXPECT_EQ(kvf_attribute_bits(0xf8), 8u);
    EXPECT_EQ(kvf_first_pixel(0x00), KVF_BOTTOM_LEFT);
    EXPECT_EQ(kvf_first_pixel(0x10), KVF_BOTTOM_RIGHT);
    EXPECT_EQ(kvf_first_pixel(0x20), KVF_TOP_LEFT);
    EXPECT_EQ(kvf_first_pixel(0x3f), KVF_TOP_RIGHT);
    EXPECT_EQ(kvf_interleave(0x40), KVF_INTERLEAVE_TWO_WAY);
    EXPECT_EQ(kvf_interleave(0xbf), KVF_INTERLEAVE_FOUR_WAY);
    EXPECT_EQ(kvf_interleave(0xc0), KVF_INTERLEAVE_RESERVED);

    // The size rule in 32 bits: 18 + 255 + 65535 x 4 + 65535 x 65535 x 4.
    KvfHeader h{};
    // The other fields stay zero, color_map_type among them, yet the map's 65535 x 4 = 262140
    // bytes are expected in the size: the rule goes by length and entry size.
    h.id_length = 255;
    h.color_map_length = 65535;
    h.color_map_entry_size = 32;
    h.width = h.height = 65535;
    h.pixel_depth = 32;
    // The true sum, 17179607313, does not fit in 32 bits. Both sides wrap modulo 2^32, to
    // 4294705425, so the result is no real file length for a header this large.
    EXPECT_EQ(kvf_uncompressed_file_size(&h),
              static_cast<uint32_t>(18 + 255 + 65535u * 4u + 65535u * 65535u * 4u));
    h.pixel_depth = 1; // counted as 0 bytes
    EXPECT_EQ(kvf_uncompressed_file_size(&h), 18u + 255u + 65535u * 4u);
    EXPECT_EQ(kvf_uncompressed_file_size(nullptr), 0u);
    // The 64-bit length does not wrap.
    h.pixel_depth = 32;
    // The ull suffixes keep the expected product in 64 bits; with plain u it would wrap just as
    // the 32-bit size does.
    EXPECT_EQ(kvf_uncompressed_file_size64(&h), 18u + 255u + 65535ull * 4u + 65535ull * 65535ull * 4u);
    EXPECT_EQ(kvf_uncompressed_file_size64(nullptr), 0u);
    EXPECT_STREQ(kvf_area_name(KVF_AREA_SCAN_LINES), "scan-line-table");
    EXPECT_STREQ(kvf_area_name(static_cast<KvfAreaKind>(42)), "unknown");
}

} // namespace
