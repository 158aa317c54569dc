// The core's records and statuses on a table of small fixtures, read from
// a memory buffer, a descriptor and a stream alike.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core_reading.h"
#include "failing_allocator.h"
#include "kvf_builder.h"

namespace {

// A fixture whose every field holds a value of its own.
KvfFixture distinct_fixture(KvfLayout* layout = nullptr) {
    KvfFixture f = extended_fixture();
    f.header.color_map_type = 1;
    f.header.image_type = 1;
    // The two bytes differ, so a swapped byte order would show.
    f.header.color_map_origin = 0x1234;
    f.header.color_map_length = 3;
    f.header.color_map_entry_size = 24;
    f.header.x_origin = 0xfedc;
    f.header.y_origin = 0x0102;
    f.header.width = 5;
    // The scan-line table has one entry per row of the image, so this has to agree with the three
    // entries set below.
    f.header.height = 3;
    f.header.pixel_depth = 8;
    f.header.image_descriptor = 0x28;
    f.image_id = {'I', 'D', '-', 'x'};
    // The fixture must arrive with its extension present, as it is dereferenced here without a
    // check.
    KvfFixtureExtension& e = *f.extension;
    e.extension_size = 495;
    e.author_name = "Author Name";
    e.author_comments[0] = "first";
    e.author_comments[3] = std::string(81, 'z');
    e.save_month = 7, e.save_day = 14, e.save_year = 1990;
    e.save_hour = 23, e.save_minute = 59, e.save_second = 58;
    e.job_name = "job";
    // 300 is 0x012c and needs both bytes of its field, so a reader that took one byte would give
    // 44.
    e.job_hours = 300, e.job_minutes = 2, e.job_seconds = 1;
    e.software_id = "writer";
    e.software_version = 412;
    e.software_version_letter = 'b';
    e.key_color = 0xff102030u;
    e.aspect_numerator = 4, e.aspect_denominator = 3;
    e.gamma_numerator = 22, e.gamma_denominator = 10;
    e.alpha_attribute = 3;
    std::vector<uint16_t> words(1024);
    // The cast keeps the low 16 bits: word 418 is 65498, and word 419 would be 65559 and becomes
    // 23. As 61 is odd, no two of the 1024 words are equal, so an entry read from the wrong place
    // cannot match.
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 61 + 40000);
    f.color_correction = words;
    // The last two have bit 31 set and would turn negative if they passed through a signed 32-bit
    // type.
    f.scan_lines = std::vector<uint32_t>{0x01020304u, 0x80000000u, 0xfffffffeu};
    f.stamp = KvfFixtureStamp{2, 3, {}};
    f.developer_area = developer_directory(0x0203);
    // This build serves to fill the layout and its bytes are dropped. Callers build the returned
    // fixture again for the bytes, and rely on both builds placing the areas alike.
    if (layout != nullptr) build_kvf(f, layout);
    return f;
}

// The default plain file, made from another unit's fixture so that the
// compiler does not see through the builder's defaults (GCC warns falsely
// about them otherwise).
KvfFixture plain_fixture() {
    KvfFixture fixture = extended_fixture();
    // The flag and the extension record are taken out together; the rest of the shared fixture
    // stays.
    fixture.extended = false;
    fixture.extension.reset();
    return fixture;
}

// Reads the whole source, drops the text of the values and keeps the eight status lines, in a form
// that can be compared with lines joined from status_line.
std::string statuses(const FileSource& source) {
    CoreReading reading;
    read_everything(source, {}, &reading);
    return describe_statuses(reading);
}

// Must match the wording of describe_statuses exactly. The errno is fixed at 0, so a result that
// carries a system error can never equal such a line.
std::string status_line(const char* name, KvfStatus status, uint64_t offset) {
    return std::string(name) + ": " + kvf_status_text(status) + " at " + std::to_string(offset) +
           " errno 0\n";
}

} // namespace

// Takes the text read from memory as the reference for each kind of source. Agreement alone would
// miss a mistake common to all of them, so some values are also compared with the fixture and the
// offsets with the layout.
TEST(CoreRecords, EveryRecordReadsAlikeFromEachSourceWithItsStatusAndOffset) {
    KvfLayout layout;
    // The inner call runs first and fills the layout that the expected offsets below are taken
    // from.
    const std::vector<uint8_t> bytes = build_kvf(distinct_fixture(&layout));
    SourcesOf sources(bytes);
    const std::string from_memory = read_everything(sources.memory());
    for (const auto& named : sources.all()) {
        CoreReading r;
        EXPECT_EQ(read_everything(named.source, {}, &r), from_memory) << named.kind;
        SCOPED_TRACE(named.kind);
        // Each field's decoding is checked with the programs' reading
        // steps, which read through these functions; here: what the
        // layout decides, and that every source gives the same.
        EXPECT_STREQ(reinterpret_cast<const char*>(r.info.image_id), "ID-x");
        EXPECT_TRUE(r.extended);
        EXPECT_EQ(r.info.footer.extension_offset, layout.extension_offset);
        EXPECT_EQ(r.info.footer.developer_offset, layout.developer_offset);
        EXPECT_STREQ(r.info.footer.signature, "QUINTOVARE-XFILE.");
        const ExtensionInfo& e = r.info.extension;
        // The field is compared over a stated length of 81, so the check does not depend on where
        // a terminating zero stands.
        EXPECT_EQ(std::string(e.author_comments[3], 81), std::string(81, 'z'));
        EXPECT_EQ(e.key_color, 0xff102030u);
        EXPECT_EQ(e.color_correction_offset, layout.color_correction_offset);
        EXPECT_EQ(e.postage_stamp_offset, layout.postage_stamp_offset);
        EXPECT_EQ(e.scan_line_offset, layout.scan_line_offset);
        EXPECT_EQ(e.alpha_attribute, 3);
        EXPECT_EQ(e.stamp_width, 2);
        EXPECT_EQ(e.stamp_height, 3);
        EXPECT_EQ(r.developer_entries, 0x0203);
        // A second, separate reading of the same source. The image ID is tried at 18, straight
        // after the 18 bytes of the header, and the remaining offsets come from the layout.
        EXPECT_EQ(statuses(named.source),
                  status_line("header", KVF_OK, 0) + status_line("image id", KVF_OK, 18) +
                      status_line("footer", KVF_OK, layout.footer_offset) +
                      status_line("extension", KVF_OK, layout.extension_offset) +
                      status_line("stamp", KVF_OK, layout.postage_stamp_offset) +
                      status_line("color correction", KVF_OK, layout.color_correction_offset) +
                      status_line("scan lines", KVF_OK, layout.scan_line_offset) +
                      status_line("developer", KVF_OK, layout.developer_offset));
    }
}

TEST(CoreRecords, BothTablesHoldTheirEntriesInFileOrder) {
    const std::vector<uint8_t> bytes = build_kvf(distinct_fixture());
    const FileSource source = source_from_memory(bytes.data(), bytes.size());
    // Zeroed so that the table pointers start as null: a load releases the table it finds in the
    // record, and must not find a stray pointer there.
    FileInfo info{};
    bool extended = false;
    // The order matters. The header gives the height that sizes the scan-line table, the footer
    // gives the offset of the extension area, and that area gives the offsets of both tables.
    read_header(source, info);
    probe_footer(source, info, extended);
    read_extension(source, info);
    ASSERT_EQ(load_color_correction(source, info).status, KVF_OK);
    ASSERT_EQ(load_scan_lines(source, info).status, KVF_OK);
    for (size_t i = 0; i < 1024; ++i) {
        // An assertion stops at the first wrong word, where an expectation could report up to 1024
        // of them.
        ASSERT_EQ(info.extension.color_correction_table[i], static_cast<uint16_t>(i * 61 + 40000))
            << "word " << i;
    }
    EXPECT_EQ(info.extension.scan_line_table[0], 0x01020304u);
    EXPECT_EQ(info.extension.scan_line_table[1], 0x80000000u);
    EXPECT_EQ(info.extension.scan_line_table[2], 0xfffffffeu);
    // Loading again releases the first tables (the leak check sees it).
    EXPECT_EQ(load_scan_lines(source, info).status, KVF_OK);
    EXPECT_EQ(load_color_correction(source, info).status, KVF_OK);
    free_tables(info);
    EXPECT_EQ(info.extension.color_correction_table, nullptr);
    EXPECT_EQ(info.extension.scan_line_table, nullptr);
    // A second call has to be harmless, which the null pointers left by the first one allow.
    free_tables(info);
}

// Each row lists eight results in the order of the names array. They are turned into the text that
// statuses gives, and that whole text is compared for each kind of source, so one wrong status or
// offset fails the row.
TEST(CoreRecords, EachOperationReportsItsStatusAndTheOffsetItTried) {
    struct Case {
        const char* what;
        KvfFixture fixture;
        // header, image id, footer, extension, stamp, colour correction,
        // scan lines, developer; an offset of ~0 stands for the layout's.
        std::vector<std::pair<KvfStatus, uint64_t>> expected;
    };
    // A marker, replaced from layout_offsets when the expected text is made. No row may expect
    // this value as a real offset.
    const uint64_t laid = ~uint64_t{0};
    const KvfFixture plain = plain_fixture();
    KvfFixture with_id = plain_fixture();
    with_id.image_id = {'a', 'b'};
    KvfFixture no_offsets = extended_fixture();
    // With an offset of 0 the extension counts as absent rather than as an area at the start of
    // the file. The stamp and both tables are then absent too, because their offsets would have
    // come from it.
    no_offsets.extension_offset = 0;
    // The offsets are set by hand to lie past the end of a small file. 0x7fffffff and 0x80000001
    // stand on either side of bit 31, and each has to be reported as the unsigned number stored,
    // not as a negative one or a wrapped position near the start.
    KvfFixture beyond = distinct_fixture();
    beyond.extension = KvfFixtureExtension{};
    beyond.postage_stamp_offset = 0x80000001u;
    beyond.color_correction_offset = 0xfffffff0u;
    beyond.scan_line_offset = 1000000;
    beyond.developer_offset = 0x7fffffffu;
    // Here the extension itself lies past the end. Its missing bytes read as 0, so the offsets
    // inside it are 0 and the areas they would name are reported as absent, not as past the end.
    KvfFixture area_beyond = extended_fixture();
    area_beyond.extension_offset = 0x80000000u;
    // Ten bytes hold neither the 18-byte header nor the 26-byte footer. The footer is then tried
    // at 0, since there is no room to count 26 back from the end. There is no image ID, so that
    // one is absent and not cut.
    KvfFixture header_cut = plain_fixture();
    header_cut.file_size = 10;
    // The ID would run from 18 to 48 but the file ends at 40, so it is past the end. The footer is
    // still read in full from 40 - 26 = 14; what it finds there is no signature, which makes the
    // file a plain one and is not an error.
    KvfFixture id_cut = plain_fixture();
    id_cut.image_id = std::vector<uint8_t>(30, 'i');
    id_cut.file_size = 40;
    KvfFixture plain_signature = extended_fixture();
    // One changed character makes the file count as plain: the footer still reads with KVF_OK, and
    // the extension is reported as absent although its bytes are in the file.
    plain_signature.signature[3] = 'x';
    const Case cases[] = {
        {"plain file",
         plain,
         {{KVF_OK, 0},
          {KVF_ABSENT, 18},
          {KVF_OK, laid},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0}}},
        {"plain file with an ID",
         with_id,
         {{KVF_OK, 0},
          {KVF_OK, 18},
          {KVF_OK, laid},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0}}},
        {"signature that differs",
         plain_signature,
         {{KVF_OK, 0},
          {KVF_ABSENT, 18},
          {KVF_OK, laid},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0}}},
        {"extended, no offsets",
         no_offsets,
         {{KVF_OK, 0},
          {KVF_ABSENT, 18},
          {KVF_OK, laid},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0}}},
        {"areas beyond the end, bit 31 set or not",
         beyond,
         {{KVF_OK, 0},
          {KVF_OK, 18},
          {KVF_OK, laid},
          {KVF_OK, laid},
          {KVF_PAST_END, 0x80000001u},
          {KVF_PAST_END, 0xfffffff0u},
          {KVF_PAST_END, 1000000},
          {KVF_PAST_END, 0x7fffffffu}}},
        {"extension area beyond the end",
         area_beyond,
         {{KVF_OK, 0},
          {KVF_ABSENT, 18},
          {KVF_OK, laid},
          {KVF_PAST_END, 0x80000000u},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0}}},
        {"file shorter than the header",
         header_cut,
         {{KVF_PAST_END, 0},
          {KVF_ABSENT, 18},
          {KVF_PAST_END, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0}}},
        {"image ID cut",
         id_cut,
         {{KVF_OK, 0},
          {KVF_PAST_END, 18},
          {KVF_OK, 14},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0},
          {KVF_ABSENT, 0}}},
    };
    const char* names[] = {"header", "image id",         "footer",     "extension",
                           "stamp",  "color correction", "scan lines", "developer"};
    for (const Case& c : cases) {
        KvfLayout layout;
        const std::vector<uint8_t> bytes = build_kvf(c.fixture, &layout);
        // Rows use the marker for the footer and the extension alone, so the other entries stay 0.
        // For the 10-byte file the subtraction wraps around, but that row states its footer offset
        // itself and the value is not used.
        const uint64_t layout_offsets[] = {0, 0, bytes.size() - 26, layout.extension_offset, 0, 0,
                                           0, 0};
        std::string expected;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const uint64_t offset =
                c.expected[i].second == laid ? layout_offsets[i] : c.expected[i].second;
            expected += status_line(names[i], c.expected[i].first, offset);
        }
        SourcesOf sources(bytes);
        for (const auto& named : sources.all()) {
            EXPECT_EQ(statuses(named.source), expected) << c.what << ", " << named.kind;
        }
    }
}

TEST(CoreRecords, AnAreaPastTheEndReadsItsMissingBytesAsZero) {
    KvfFixture fixture = distinct_fixture();
    // Set to 2 to agree with the two entries of the shorter table.
    fixture.header.height = 2;
    fixture.scan_lines = std::vector<uint32_t>{0x0a0b0c0du, 0x01020304u};
    KvfLayout layout;
    std::vector<uint8_t> bytes = build_kvf(fixture, &layout);
    // Cut inside the scan-line table's second entry: two of its bytes stay.
    bytes.resize(layout.scan_line_offset + 6);
    SourcesOf sources(bytes);
    for (const auto& named : sources.all()) {
        FileInfo info{};
        // The cut removes the footer that would lead to the table, so the two fields
        // load_scan_lines works from, the height and the offset, are filled in by hand.
        info.header.height = 2;
        info.extension.scan_line_offset = layout.scan_line_offset;
        const ReadResult result = load_scan_lines(named.source, info);
        EXPECT_EQ(result.status, KVF_PAST_END) << named.kind;
        EXPECT_EQ(result.offset, layout.scan_line_offset) << named.kind;
        // A table that is partly past the end is still handed over, so the caller has to free it
        // after KVF_PAST_END as well.
        ASSERT_NE(info.extension.scan_line_table, nullptr) << named.kind;
        EXPECT_EQ(info.extension.scan_line_table[0], 0x0a0b0c0du) << named.kind;
        // The entry 0x01020304 is stored lowest byte first, as 04 03 02 01. The bytes 04 03 remain
        // and the other two read as 0, which gives 0x00000304.
        EXPECT_EQ(info.extension.scan_line_table[1], 0x0304u) << named.kind;
        free_tables(info);
    }
}

TEST(CoreRecords, TheSignatureDecidesAndTheFootersLastByteIsNeverExamined) {
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        bool extended;
        const char* signature;
    };
    const Case cases[] = {
        {"last byte not zero", 17, 'X', true, "QUINTOVARE-XFILE."},
        {"first byte", 0, 'q', false, "qUINTOVARE-XFILE."},
        {"final dot", 16, ',', false, "QUINTOVARE-XFILE,"},
        {"zero inside", 16, 0, false, "QUINTOVARE-XFILE"},
        {"newline ends the read", 5, '\n', false, "QUINT\n"},
    };
    for (const Case& c : cases) {
        KvfFixture fixture = extended_fixture();
        // Index 16 is the final dot and index 17 the byte after it, the last one of the footer.
        fixture.signature[c.at] = c.value;
        const std::vector<uint8_t> bytes = build_kvf(fixture);
        FileInfo info{};
        // Starts as the opposite of the expected answer, so probe_footer has to set it in both
        // directions.
        bool extended = !c.extended;
        const FileSource source = source_from_memory(bytes.data(), bytes.size());
        EXPECT_EQ(probe_footer(source, info, extended).status, KVF_OK) << c.what;
        EXPECT_EQ(extended, c.extended) << c.what;
        // The text found is kept even when it is not the signature. In the newline row it stops
        // after the newline, as a line read would, and the bytes behind it are not kept.
        EXPECT_STREQ(info.footer.signature, c.signature) << c.what;
        if (!c.extended) {
            // Without the signature the two offsets are reported as 0 whatever the file holds in
            // their place, so the later steps find no area to read.
            EXPECT_EQ(info.footer.extension_offset, 0u) << c.what;
            EXPECT_EQ(info.footer.developer_offset, 0u) << c.what;
        }
    }
}

TEST(CoreRecords, AHeightOfZeroGivesAnEmptyScanLineTableThatIsStillATable) {
    FileInfo info{};
    // Has to be other than 0, which would mean that there is no table. The height stays 0 from the
    // zeroed record, so the table takes 0 bytes at offset 4 and fits in the 8-byte source. Its
    // pointer must still not be null, because that is how a freed table looks.
    info.extension.scan_line_offset = 4;
    const uint8_t bytes[8] = {};
    const FileSource source = source_from_memory(bytes, sizeof bytes);
    EXPECT_EQ(load_scan_lines(source, info).status, KVF_OK);
    EXPECT_NE(info.extension.scan_line_table, nullptr);
    free_tables(info);
}

// Refuses one allocation per round, the first, then the second, and so on, until a round ends
// without a refusal. Each refusal may spoil the one table it belongs to and nothing else.
TEST(CoreRecords, FailingEachAllocationInTurnGivesExactlyItsOutcome) {
    KvfLayout layout;
    const std::vector<uint8_t> bytes = build_kvf(distinct_fixture(&layout));
    struct Outcome {
        KvfStatus color_correction;
        KvfStatus scan_lines;
    };
    // Allocation 1 is the colour-correction table, 2 the scan-line table.
    const Outcome outcomes[] = {{KVF_NO_MEMORY, KVF_OK}, {KVF_OK, KVF_NO_MEMORY}};
    // The loop has no condition of its own. It ends through the break once fail_at lies beyond the
    // last allocation made, or through the assertion on n.
    for (int n = 1;; ++n) {
        // A new allocator per round starts its count again, so n always means the nth allocation
        // of one complete reading.
        FailingAllocator allocator;
        allocator.fail_at = n;
        FileSource source = source_from_memory(bytes.data(), bytes.size());
        use_allocator(source, allocator);
        CoreReading r;
        read_everything(source, {}, &r);
        if (!allocator.fired) {
            // Round 3 being the first without a refusal proves that a full reading makes exactly
            // two allocations.
            EXPECT_EQ(n, 3) << "allocations made: " << allocator.calls;
            EXPECT_EQ(r.color_correction.status, KVF_OK);
            EXPECT_EQ(r.scan_lines.status, KVF_OK);
            break;
        }
        // Has to come before outcomes is indexed, which holds two entries.
        ASSERT_LE(n, 2) << "more allocations than the two tables";
        SCOPED_TRACE(n);
        EXPECT_EQ(r.color_correction.status, outcomes[n - 1].color_correction);
        EXPECT_EQ(r.scan_lines.status, outcomes[n - 1].scan_lines);
        // A load that runs out of memory still reports where its table lies, not 0.
        const ReadResult& failed = n == 1 ? r.color_correction : r.scan_lines;
        EXPECT_EQ(failed.offset, n == 1 ? layout.color_correction_offset : layout.scan_line_offset);
        // Everything else is read as usual.
        EXPECT_EQ(r.stamp.status, KVF_OK);
        EXPECT_EQ(r.developer_entries, 0x0203);
    }
}
