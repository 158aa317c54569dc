// The check of the colour map and the image data (KVF_OPEN_CHECK_IMAGE_DATA):
// the damaged files' codes, offsets and verdicts, in memory and through a
// file read in chunks, against the decoder's own account of a cut; sound
// files with no problem; the real extent of run-length data; no memory
// for the walk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_check_cases.h"
#include "failing_allocator.h"
#include "full_extended_fixture.h"
#include "kvf_builder.h"
#include "reader_support.h"
#include "run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Codes = std::vector<std::string>;

// The library's defaults come first and the flag after them, since kvf_options_init would
// overwrite a flag set earlier. The assignment replaces the flags field whole, so the check is the
// one flag the tests turn on.
KvfOptions checking_options() {
    KvfOptions options;
    kvf_options_init(&options);
    options.flags = KVF_OPEN_CHECK_IMAGE_DATA;
    return options;
}

// The names stay in the order the reader reports its problems, so comparing two lists checks count
// and order as well as the codes. A reader without problems gives an empty list.
Codes codes_of(const KvfReader* reader) {
    Codes codes;
    for (size_t i = 0; i < kvf_problem_count(reader); ++i) {
        codes.push_back(
            kvf_problem_code_name(static_cast<KvfProblemCode>(kvf_problem(reader, i)->code)));
    }
    return codes;
}

// Makes its directory when constructed and removes it with its contents when destroyed. Declare it
// before the readers that open its files, so that it outlives them.
struct TempFolder {
    std::string path = make_temp_dir();
    ~TempFolder() { remove_tree(path); }
    std::string write(const std::string& name, const Bytes& bytes) const {
        write_bytes(path + "/" + name, bytes);
        return path + "/" + name;
    }
};

// The status of the open is dropped on purpose: a damaged file may fail to open, and the callers
// compare the problems and areas that the reader holds afterwards.
ReaderHandle reader_on_path(const std::string& path, const KvfOptions* options) {
    ReaderHandle reader = make_reader(options);
    kvf_open_path(reader.get(), path.c_str());
    return reader;
}

// Gives the first area of this kind, or nullptr when the list has none. The tests dereference the
// result unchecked, so call it for files whose area list is known to hold image data.
const KvfArea* image_data_area(const KvfReader* reader) {
    for (size_t i = 0; i < kvf_area_count(reader); ++i) {
        if (kvf_area(reader, i)->kind == KVF_AREA_IMAGE_DATA) return kvf_area(reader, i);
    }
    return nullptr;
}

TEST(DataCheck, DamagedFilesGiveTheirCodesOffsetsAndVerdictsInMemoryAndFromAFile) {
    const KvfOptions options = checking_options();
    TempFolder folder;
    for (const DataCheckCase& c : data_check_cases()) {
        SCOPED_TRACE(c.name);
        const ReaderHandle checked = reader_on_bytes(c.bytes, &options);
        EXPECT_EQ(codes_of(checked.get()), c.codes);
        EXPECT_EQ(kvf_verdict(checked.get()), c.verdict);
        // A case without codes has no problem 0 to look at. Where there are several problems,
        // c.offset belongs to the first.
        if (!c.codes.empty()) {
            EXPECT_EQ(kvf_problem(checked.get(), 0)->offset, c.offset);
        }
        // Without the flag: the scan as it always was.
        const ReaderHandle quick = reader_on_bytes(c.bytes);
        EXPECT_EQ(codes_of(quick.get()), c.quick_codes);
        EXPECT_EQ(kvf_verdict(quick.get()), c.quick_verdict);
        // Read in chunks from a file, the same findings, word for word.
        const ReaderHandle from_file = reader_on_path(folder.write("f.kvf", c.bytes), &options);
        // The full problem and area lines are compared, not just the codes, so a different offset
        // or wording between the memory and the file path fails here.
        EXPECT_EQ(problem_lines(from_file.get()), problem_lines(checked.get()));
        EXPECT_EQ(area_lines(from_file.get()), area_lines(checked.get()));
    }
}

// The scan's first missing byte and rows complete are the decoder's.
TEST(DataCheck, EveryCutOfARunLengthFileAgreesWithTheDecoder) {
    const KvfOptions options = checking_options();
    const Bytes whole = small_run_length_file();
    // Starts at 18, the header's size, so the first cut keeps a whole header and no pixel data. It
    // stops one short of the full size, because the uncut file has no problem and the assertions
    // below need exactly one.
    for (size_t length = 18; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        const Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(length));
        const ReaderHandle reader = reader_on_bytes(bytes, &options);
        ASSERT_EQ(kvf_problem_count(reader.get()), 1u);
        const KvfProblem* problem = kvf_problem(reader.get(), 0);
        // Six columns by five rows at 3 bytes for an RGB pixel, 90 bytes. The 5 is also the row
        // total expected in the message below.
        std::vector<uint8_t> pixels(6 * 5 * 3);
        // The decode has to fail before kvf_last_failure is read, because that failure supplies
        // the offset and the row count that the scan's problem is held against.
        ASSERT_EQ(kvf_decode(reader.get(), KVF_PICTURE_IMAGE, KVF_PIXELS_RGB, pixels.data(),
                             pixels.size(), nullptr),
                  KVF_TRUNCATED);
        const KvfFailure failure = kvf_last_failure(reader.get());
        EXPECT_EQ(problem->offset, failure.offset);
        const std::string rows = std::to_string(failure.rows_complete) + " of 5 rows complete";
        EXPECT_NE(std::strstr(problem->message, rows.c_str()), nullptr) << problem->message;
        // The message has to name the cut itself: a file of 18 bytes holds offsets 0 to 17, so its
        // first missing byte is at offset 18.
        EXPECT_NE(std::strstr(problem->message, ("offset " + std::to_string(length)).c_str()),
                  nullptr)
            << problem->message;
        EXPECT_EQ(image_data_area(reader.get())->status, uint32_t{KVF_PAST_END});
    }
}

TEST(DataCheck, SoundFilesOfEveryKindHaveNoProblemWithOrWithoutIt) {
    const KvfOptions options = checking_options();
    for (const SoundCase& c : sound_cases()) {
        const ReaderHandle checked = reader_on_bytes(c.bytes, &options);
        EXPECT_EQ(problem_lines(checked.get()), std::vector<std::string>{}) << c.name;
        const ReaderHandle quick = reader_on_bytes(c.bytes);
        EXPECT_EQ(problem_lines(quick.get()), std::vector<std::string>{}) << c.name;
    }
}

// A cut of an extended file loses its footer: a plain file of type 2,
// whose size rule says it all; the check adds nothing.
TEST(DataCheck, EveryCutOfAnExtendedUncompressedFileFindsWhatTheScanFindsWithoutIt) {
    const KvfOptions options = checking_options();
    const Bytes whole = build_kvf(full_extended());
    // Both ends are included: length 0 is an empty file, and the last round is the uncut file,
    // which still has its footer.
    for (size_t length = 0; length <= whole.size(); ++length) {
        const Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(length));
        const ReaderHandle checked = reader_on_bytes(bytes, &options);
        const ReaderHandle quick = reader_on_bytes(bytes);
        EXPECT_EQ(problem_lines(checked.get()), problem_lines(quick.get())) << length;
    }
}

TEST(DataCheck, RunLengthDataIsListedToTheEndOfItsLastPacket) {
    KvfFixture f = extended_fixture();
    f.header.image_type = 10;
    f.header.width = 300;
    f.header.height = 2;
    // Five packets of 4 bytes, a count byte and one 3-byte pixel. 0xFF has the top bit set for a
    // run and 127 below it, giving 128 pixels; 0xD7 gives 87 + 1 = 88. So 4 x 128 + 88 = 600 = 300
    // x 2, the whole image. The third run covers pixels 256 to 383 and so crosses from the first
    // row into the second at 300.
    f.pixels = Bytes{0xFF, 1, 2, 3, 0xFF, 1, 2, 3, 0xFF, 1, 2, 3, 0xFF, 1, 2, 3, 0xD7, 4, 5, 6};
    const Bytes bytes = build_kvf(f);
    const KvfOptions options = checking_options();
    const ReaderHandle checked = reader_on_bytes(bytes, &options);
    EXPECT_EQ(problem_lines(checked.get()), std::vector<std::string>{});
    // 5 packets x 4 bytes. The walk stops once the image is full, so what follows the pixels in
    // this extended file is not counted.
    EXPECT_EQ(image_data_area(checked.get())->length, 20u);
    EXPECT_EQ(image_data_area(checked.get())->status, uint32_t{KVF_OK});
    const ReaderHandle quick = reader_on_bytes(bytes);
    // Without the walk the end of the packets is unknown, so the area takes in everything after
    // the 18-byte header.
    EXPECT_EQ(image_data_area(quick.get())->length, bytes.size() - 18);
}

// Packets across the chunks of a file larger than one read, and the file
// cut at and around a chunk's end: as in memory.
TEST(DataCheck, ALargeFileReadInChunksGivesWhatMemoryGives) {
    std::vector<uint8_t> stored;
    // Pixels go in groups of eight, and one group in five (0 to 7, 40 to 47 and so on) repeats a
    // single value, which packs as a run. The others are scattered by a multiplication that wraps
    // in 32 bits. The shifts of 5, 13 and 21 take the three bytes from above the lowest bits, and
    // the content is the same in each run of the test.
    for (uint32_t i = 0; i < 4000u * 300u; ++i) {
        // Mostly raw packets, a run now and then.
        const uint32_t v = (i / 8) % 5 == 0 ? 7u : i * 2654435761u;
        for (int b = 0; b < 3; ++b) stored.push_back(static_cast<uint8_t>(v >> (8 * b + 5)));
    }
    KvfFixture f;
    f.header.image_type = 10;
    f.header.width = 4000;
    f.header.height = 300;
    f.pixels = run_length_packets(stored, 3);
    const Bytes whole = build_kvf(f);
    // The cuts below reach up to 7 bytes short of 2 MiB. A smaller file would put their end
    // iterators outside the vector, so the test stops here instead.
    ASSERT_GT(whole.size(), 2u << 20);
    const KvfOptions options = checking_options();
    TempFolder folder;
    for (const size_t length : {whole.size(), whole.size() - 1, size_t{1} << 20,
                                (size_t{1} << 20) + 1, (size_t{2} << 20) - 7}) {
        SCOPED_TRACE(length);
        const Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(length));
        const ReaderHandle in_memory = reader_on_bytes(bytes, &options);
        const ReaderHandle from_file = reader_on_path(folder.write("big.kvf", bytes), &options);
        EXPECT_EQ(problem_lines(from_file.get()), problem_lines(in_memory.get()));
        EXPECT_EQ(area_lines(from_file.get()), area_lines(in_memory.get()));
        // Guards against both readers agreeing on a wrong answer: the uncut file must have no
        // problem and a cut exactly one.
        EXPECT_EQ(kvf_problem_count(in_memory.get()), length == whole.size() ? 0u : 1u);
    }
}

TEST(DataCheck, NoMemoryForTheWalkIsAnOpenThatFailsWithItsProblem) {
    TempFolder folder;
    const std::string path = folder.write("rle.kvf", small_run_length_file());
    bool failed_once = false;
    // Moves the failing allocation one further each round, and ends with the first round in which
    // the open succeeds without reaching it. That way the number of allocations need not be known
    // here.
    for (int fail_at = 1;; ++fail_at) {
        FailingAllocator allocator;
        allocator.fail_at = fail_at;
        KvfOptions options = checking_options();
        options.allocator = failing_kvf_allocator(allocator);
        KvfReader* reader = nullptr;
        // When the failure falls inside kvf_create there is no reader to open or question, so the
        // round ends.
        if (kvf_create(&options, &reader) != KVF_OK) continue;
        const KvfStatus status = kvf_open_path(reader, path.c_str());
        if (!allocator.fired) {
            EXPECT_EQ(status, KVF_OK);
            kvf_close(reader);
            break;
        }
        EXPECT_EQ(status, KVF_NO_MEMORY) << fail_at;
        EXPECT_EQ(kvf_verdict(reader), KVF_VERDICT_UNREADABLE) << fail_at;
        // One round with exactly this code is enough. The status and verdict are demanded of each
        // failed open, the problem list is not.
        failed_once = failed_once || codes_of(reader) == Codes{"out-of-memory"};
        kvf_close(reader);
        // Counted after kvf_close, since until then the reader may still hold memory from this
        // allocator.
        EXPECT_EQ(allocator.outstanding, 0) << fail_at;
    }
    EXPECT_TRUE(failed_once);
}

} // namespace
