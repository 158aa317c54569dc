// An extended file cut at every length: the three kinds of source agree,
// every area reads as the file's bytes with the missing ones as 0, and an
// area is KVF_PAST_END exactly when it does not lie wholly inside the cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_reading.h"
#include "kvf_builder.h"

namespace {

// The values read, without the statuses (the first eight lines) and the
// footer's lines, which a cut moves.
std::string values_of(const std::string& text) {
    std::string kept;
    size_t start = 0;
    // The text needs at least eight lines, each ended by a newline. When find meets no newline,
    // adding 1 to its result gives 0 and the search would start over from the top.
    for (int line = 0; line < 8; ++line) start = text.find('\n', start) + 1;
    while (start < text.size()) {
        const size_t end = text.find('\n', start) + 1;
        const std::string line = text.substr(start, end - start);
        // rfind with position 0 looks at the start of the line alone, so this is a test for a
        // prefix.
        if (line.rfind("footer", 0) != 0 && line.rfind("signature", 0) != 0) kept += line;
        start = end;
    }
    return kept;
}

// Works out the result from the numbers alone, independently of the reader. Offset 0 means no
// area; otherwise the area fits if its end is not past the cut. Two bytes at 100 fit a cut of 102
// and are past the end at 101.
ReadResult expected_result(uint64_t offset, uint64_t length, uint64_t file_size) {
    if (offset == 0) return {KVF_ABSENT, 0, 0};
    const bool fits = offset + length <= file_size;
    return {fits ? KVF_OK : KVF_PAST_END, offset, 0};
}

void expect_result(const ReadResult& actual, const ReadResult& expected, const char* what) {
    EXPECT_EQ(actual.status, expected.status) << what;
    EXPECT_EQ(actual.offset, expected.offset) << what;
}

} // namespace

TEST(CoreTruncation, EveryCutOfAnExtendedFileReadsAsTheSameBytesPaddedWithZeros) {
    KvfFixture fixture = extended_fixture();
    fixture.image_id = {'c', 'u', 't', 's', '!'};
    fixture.extension->author_name = "someone";
    fixture.extension->key_color = 0x01020304u;
    fixture.color_correction = std::vector<uint16_t>{};
    fixture.scan_lines = std::vector<uint32_t>{};
    fixture.stamp = KvfFixtureStamp{2, 2, {}};
    fixture.developer_area = developer_directory(2);
    KvfLayout layout;
    const std::vector<uint8_t> whole = build_kvf(fixture, &layout);
    // The footer goes with the cut: read the areas from where it put them.
    const ForcedFooter footer{true, layout.extension_offset, layout.developer_offset};

    // The last round cuts nothing, so the complete file is tested too.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
        // Has the full length with zeros from the cut on, which is what the shorter file has to
        // read as.
        std::vector<uint8_t> padded = whole;
        std::fill(padded.begin() + cut, padded.end(), 0);
        CoreReading model;
        const std::string model_values = values_of(
            read_everything(source_from_memory(padded.data(), padded.size()), footer, &model));

        SourcesOf sources(bytes);
        const std::string from_memory = read_everything(sources.memory(), footer);
        for (const auto& named : sources.all()) {
            CoreReading r;
            const std::string text = read_everything(named.source, footer, &r);
            ASSERT_EQ(text, from_memory) << named.kind;
            // The text just compared ties the other kinds to the memory source, so the detailed
            // checks run for that one alone.
            if (named.source.kind != source_memory) continue;
            // Compared inside EXPECT_TRUE so that a failure does not print both long texts.
            EXPECT_TRUE(values_of(text) == model_values) << "values differ from the padded file's";
            // A single missing byte shifts the last 26 bytes, and the signature no longer stands
            // where it is looked for.
            EXPECT_EQ(r.extended, cut == whole.size());
            expect_result(r.header, {cut < 18 ? KVF_PAST_END : KVF_OK, 0, 0}, "header");
            // The length comes from the padded file. At cut 0 it reads as 0, so there is no ID to
            // check.
            const uint8_t id_length = model.info.header.id_length;
            if (id_length != 0)
                expect_result(r.image_id, expected_result(18, id_length, cut), "ID");
            // A cut at 100 puts the footer at 74; below 26 bytes it is tried at 0.
            expect_result(r.footer, {cut < 26 ? KVF_PAST_END : KVF_OK, cut < 26 ? 0 : cut - 26, 0},
                          "footer");
            // Offsets are taken from the padded file's extension and not from the layout: once the
            // cut has removed an offset field it reads as 0, and the area it named is expected to
            // be absent.
            const ExtensionInfo& e = model.info.extension;
            expect_result(r.extension, expected_result(layout.extension_offset, 495, cut),
                          "extension");
            // The status speaks for the first 2 bytes of the stamp, not for its pixels; the
            // developer area below is likewise judged by its first 2 bytes.
            expect_result(r.stamp, expected_result(e.postage_stamp_offset, 2, cut), "stamp");
            expect_result(r.color_correction, expected_result(e.color_correction_offset, 2048, cut),
                          "colour table");
            expect_result(r.scan_lines,
                          expected_result(e.scan_line_offset, 4u * model.info.header.height, cut),
                          "scan lines");
            expect_result(r.developer, expected_result(layout.developer_offset, 2, cut),
                          "developer");
        }
    }
}
