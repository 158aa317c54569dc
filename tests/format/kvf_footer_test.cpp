/*
 * Checks how the last 26 bytes of a file are judged: two 4-byte offsets and an 18-byte signature.
 * The probe gives 1 for a match, 0 for a plain file and -1 if the file is too short to seek. Only
 * a match keeps the offsets.
 */
#include <gtest/gtest.h>

#include "kvf_reading.h"
#include "kvf_builder.h"
#include "run_program.h"

namespace {

struct Probe {
    int result;
    KvfFooter footer;
    std::string out;
};

// Runs the probe alone on a zeroed FileInfo, without reading the header first, so any value in the
// footer was put there by the probe.
Probe probe(const std::vector<uint8_t>& bytes) {
    Probe p{};
    FileInfo info{};
    const FileSource file = source_from_memory(bytes.data(), bytes.size());
    p.out = capture_stdout([&] { p.result = probe_kvf_footer(file, info); });
    p.footer = info.footer;
    return p;
}

KvfFixture footer_only() {
    KvfFixture fixture;
    fixture.extended = true;
    // The offsets lead nowhere; the probe only stores them. They differ so that swapping them
    // would show.
    fixture.extension_offset = 0x1111;
    fixture.developer_offset = 0x2222;
    return fixture;
}

} // namespace

TEST(FooterProbe, MatchingSignatureMarksTheFileExtendedAndKeepsTheOffsets) {
    Probe p = probe(build_kvf(footer_only()));
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.footer.extension_offset, 0x1111u);
    EXPECT_EQ(p.footer.developer_offset, 0x2222u);
    EXPECT_STREQ(p.footer.signature, "QUINTOVARE-XFILE.");
    EXPECT_EQ(p.out, "");
}

TEST(FooterProbe, TheLastByteIsNeverExamined) {
    KvfFixture fixture = footer_only();
    // Only 17 characters are compared, so a file whose signature lacks its final zero still
    // matches.
    fixture.signature.back() = 'X';
    EXPECT_EQ(probe(build_kvf(fixture)).result, 1);
}

TEST(FooterProbe, ADifferenceInAnySignatureByteMakesThePlainFileAndDropsTheOffsets) {
    for (size_t at = 0; at < 17; ++at) {
        KvfFixture fixture = footer_only();
        // Flipping 0x20 changes the case of a letter, so the comparison must be exact. None of the
        // 17 bytes turns into a zero or a newline, which have tests of their own.
        fixture.signature[at] = static_cast<uint8_t>(fixture.signature[at] ^ 0x20);
        Probe p = probe(build_kvf(fixture));
        EXPECT_EQ(p.result, 0) << "byte " << at;
        EXPECT_EQ(p.footer.extension_offset, 0u);
        EXPECT_EQ(p.footer.developer_offset, 0u);
    }
}

TEST(FooterProbe, ANewlineEndsTheSignatureReadAndNeverMatches) {
    KvfFixture fixture = footer_only();
    fixture.signature[5] = '\n';
    Probe p = probe(build_kvf(fixture));
    EXPECT_EQ(p.result, 0);
    // The newline is kept as the last character read.
    EXPECT_STREQ(p.footer.signature, "QUINT\n");
}

TEST(FooterProbe, AZeroInsideTheSignatureNeverMatches) {
    KvfFixture fixture = footer_only();
    // Byte 16 is the final full stop. The 16 characters before it agree, but a shorter text must
    // not pass.
    fixture.signature[16] = 0;
    EXPECT_EQ(probe(build_kvf(fixture)).result, 0);
}

TEST(FooterProbe, AFileShorterThanTheFooterFailsTheSeek) {
    // 25 is one byte short of a footer; 0 tries an empty file.
    for (size_t size : {0u, 20u, 25u}) {
        Probe p = probe(std::vector<uint8_t>(size, 0));
        EXPECT_EQ(p.result, -1) << size << " bytes";
        EXPECT_EQ(p.out, "Error seeking to end of file for possible extension data\n");
        EXPECT_EQ(p.footer.extension_offset, 0u);
        EXPECT_EQ(p.footer.developer_offset, 0u);
    }
}

TEST(FooterProbe, AFooterAloneOfTwentySixBytesIsRead) {
    // 4 + 4 + 18 = 26 bytes, the smallest file that passes: the seek lands on its first byte.
    std::vector<uint8_t> bytes;
    put_long(bytes, 5);
    put_long(bytes, 6);
    put_text(bytes, "QUINTOVARE-XFILE.", 18);
    Probe p = probe(bytes);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.footer.extension_offset, 5u);
    EXPECT_EQ(p.footer.developer_offset, 6u);
}
