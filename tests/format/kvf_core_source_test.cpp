// The three kinds of source: bounds, zero fill past the end, failures of
// the system and of the caller, and the status texts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core_reading.h"
#include "kvf_builder.h"
#include "run_program.h"

// Checks reading through a source at its edges, from memory, a descriptor and a stream. The first
// test sends the same offsets and counts to each kind and compares status, offset and bytes, and
// the second reads whole files from heap blocks that end too early. The middle tests cover
// refusals: missing sources and null pointers, paths that are not regular files, and files opened
// for writing, whose reads fail in the system. The last two test area_fits by itself and walk
// through the status texts by number.
TEST(CoreSource, ReadsInsideThePastAndAcrossTheEndAgreeForEverySource) {
    std::vector<uint8_t> bytes(40);
    // The values run from 1 to 40, so a 0 in the output can come from the fill alone and not from
    // the file.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    struct Case {
        uint64_t offset;
        size_t count;
        KvfStatus status;
        size_t present; // bytes that come from the file, the rest are 0
    };
    // A read of 8 at 36 gets bytes 36 to 39 and four zeros. At the highest offset, adding 5 would
    // wrap to 4 and seem to lie inside the file. A count of 0 is accepted at 40, the end itself,
    // but not at 41.
    const Case cases[] = {
        {0, 40, KVF_OK, 40},
        {39, 1, KVF_OK, 1},
        {36, 8, KVF_PAST_END, 4},
        {40, 3, KVF_PAST_END, 0},
        {0x80000000u, 4, KVF_PAST_END, 0},
        {~uint64_t{0}, 5, KVF_PAST_END, 0},
        {10, 0, KVF_OK, 0},
        {40, 0, KVF_OK, 0},
        {41, 0, KVF_PAST_END, 0},
    };
    SourcesOf sources(bytes);
    for (const auto& named : sources.all()) {
        for (const Case& c : cases) {
            // One byte more than asked for, as a guard behind the area that read_at may write.
            std::vector<uint8_t> out(c.count + 1, 0xee);
            const ReadResult result = read_at(named.source, c.offset, out.data(), c.count);
            SCOPED_TRACE(std::string(named.kind) + " at " + std::to_string(c.offset));
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.offset, c.offset);
            EXPECT_EQ(result.system_error, 0);
            for (size_t i = 0; i < c.count; ++i) {
                EXPECT_EQ(out[i], i < c.present ? bytes[c.offset + i] : 0) << "byte " << i;
            }
            EXPECT_EQ(out[c.count], 0xee) << "nothing written beyond the count";
        }
    }
}

TEST(CoreSource, AMemorySourceNeverReadsOutsideItsBuffer) {
    // The buffer is its own heap block, so a read outside it is caught by
    // the address checker; the bytes around it are never part of the file.
    std::vector<uint8_t> whole = build_kvf(extended_fixture());
    // 17 is one byte short of the header and 25 one short of the footer; the last length drops
    // just the file's final byte.
    for (size_t length : {size_t{0}, size_t{1}, size_t{17}, size_t{25}, whole.size() - 1}) {
        std::unique_ptr<uint8_t[]> block(new uint8_t[length == 0 ? 1 : length]);
        std::memcpy(block.get(), whole.data(), length);
        const FileSource source = source_from_memory(block.get(), length);
        EXPECT_EQ(source.size, length);
        read_everything(source);
    }
    // A null pointer with size 0 is an empty file that can be read, unlike the null pointer with
    // size 10 in the next test, which gives no source at all.
    const FileSource empty = source_from_memory(nullptr, 0);
    EXPECT_EQ(empty.kind, source_memory);
    uint8_t out[2] = {9, 9};
    EXPECT_EQ(read_at(empty, 0, out, 2).status, KVF_PAST_END);
    EXPECT_EQ(out[0] | out[1], 0);
}

TEST(CoreSource, CallerMistakesAreInvalidArguments) {
    uint8_t byte = 0;
    const FileSource none{};
    EXPECT_EQ(read_at(none, 0, &byte, 1).status, KVF_INVALID_ARGUMENT);
    // source_from_memory returns the source itself and has no status to give, so the mistake is
    // reported by the first read.
    const FileSource null_buffer = source_from_memory(nullptr, 10);
    EXPECT_EQ(null_buffer.kind, source_none);
    EXPECT_EQ(read_at(null_buffer, 0, &byte, 1).status, KVF_INVALID_ARGUMENT);
    const uint8_t data[4] = {1, 2, 3, 4};
    const FileSource memory = source_from_memory(data, sizeof data);
    EXPECT_EQ(read_at(memory, 0, nullptr, 1).status, KVF_INVALID_ARGUMENT);
    FileSource source;
    EXPECT_EQ(source_from_descriptor(source, -1).status, KVF_INVALID_ARGUMENT);
    EXPECT_EQ(source.kind, source_none);
    EXPECT_EQ(source_from_stream(source, nullptr).status, KVF_INVALID_ARGUMENT);
    // A reading operation on no source leaves the record as it was.
    FileInfo info{};
    // A mark to recognise: a read past the end would fill the record with zeros, while this
    // refusal must not touch it.
    info.header.width = 77;
    EXPECT_EQ(read_header(none, info).status, KVF_INVALID_ARGUMENT);
    EXPECT_EQ(info.header.width, 77);
}

TEST(CoreSource, OnlyRegularFilesBecomeSources) {
    const std::string folder = make_temp_dir();
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {folder, fifo, std::string("/dev/null")}) {
        // Without O_NONBLOCK, opening the FIFO for reading would wait for a writer. The open
        // succeeds for all three paths, so the refusal below rests on the type of file.
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << path;
        FileSource source;
        EXPECT_EQ(source_from_descriptor(source, fd).status, KVF_NOT_A_FILE) << path;
        // From here the stream owns the descriptor, and fclose closes both.
        FILE* stream = fdopen(fd, "r");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(source_from_stream(source, stream).status, KVF_NOT_A_FILE) << path;
        std::fclose(stream);
    }
    remove_tree(folder);
}

TEST(CoreSource, AFailedSystemReadIsReportedWithItsErrorAndZeroFilled) {
    const std::string folder = make_temp_dir();
    const std::string path = folder + "/file.kvf";
    write_bytes(path, build_kvf(KvfFixture{}));
    // Open for writing only: the size is known, every read fails.
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Append mode can only write, and it keeps the contents. Mode "wb" would empty the file, and
    // the read at 2 would then be past the end instead of failing.
    FILE* stream = std::fopen(path.c_str(), "ab");
    ASSERT_NE(stream, nullptr);
    FileSource descriptor_source, stream_source;
    ASSERT_EQ(source_from_descriptor(descriptor_source, fd).status, KVF_OK);
    ASSERT_EQ(source_from_stream(stream_source, stream).status, KVF_OK);
    for (const FileSource* source : {&descriptor_source, &stream_source}) {
        uint8_t out[4] = {1, 2, 3, 4};
        const ReadResult result = read_at(*source, 2, out, sizeof out);
        EXPECT_EQ(result.status, KVF_READ_FAILED);
        EXPECT_EQ(result.offset, 2u);
        EXPECT_EQ(result.system_error, EBADF);
        EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
        FileInfo info{};
        // Starts as true to show that a failed probe clears it.
        bool extended = true;
        EXPECT_EQ(probe_footer(*source, info, extended).status, KVF_READ_FAILED);
        EXPECT_FALSE(extended);
    }
    std::fclose(stream);
    close(fd);
    remove_tree(folder);
}

TEST(CoreSource, AreaFitsComparesWithoutOverflow) {
    const uint8_t data[10] = {};
    const FileSource source = source_from_memory(data, sizeof data);
    EXPECT_TRUE(area_fits(source, 0, 10));
    // An empty area may start exactly at the end, but not one byte further, as the check at 11
    // shows.
    EXPECT_TRUE(area_fits(source, 10, 0));
    EXPECT_FALSE(area_fits(source, 0, 11));
    EXPECT_FALSE(area_fits(source, 11, 0));
    // 5 plus the highest value wraps to 4, and in the next check the sum wraps to 1. Comparing
    // sums with the size of 10 would accept both.
    EXPECT_FALSE(area_fits(source, 5, ~uint64_t{0}));
    EXPECT_FALSE(area_fits(source, ~uint64_t{0}, 2));
}

TEST(CoreStatus, EveryStatusHasATextOfItsOwn) {
    std::set<std::string> texts;
    // Relies on the statuses being numbered without gaps and on KVF_INVALID_ARGUMENT being the
    // last; one added after it would not be visited.
    for (int value = KVF_OK; value <= KVF_INVALID_ARGUMENT; ++value) {
        const char* text = kvf_status_text(static_cast<KvfStatus>(value));
        ASSERT_NE(text, nullptr);
        EXPECT_NE(text[0], '\0');
        texts.insert(text);
    }
    // The set drops duplicates, so two statuses sharing a text would make it smaller than the
    // number of statuses.
    EXPECT_EQ(texts.size(), size_t{KVF_INVALID_ARGUMENT} + 1);
    EXPECT_STREQ(kvf_status_text(KVF_OK), "ok");
    EXPECT_STREQ(kvf_status_text(KVF_NO_MEMORY), "out of memory");
    // A number that is no status still has to give a text, so a message can print it without a
    // check.
    EXPECT_NE(kvf_status_text(static_cast<KvfStatus>(200)), nullptr);
}
