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

TEST(CoreSource, ReadsInsideThePastAndAcrossTheEndAgreeForEverySource) {
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    struct Case {
        uint64_t offset;
        size_t count;
        KvfStatus status;
        size_t present; // bytes that come from the file, the rest are 0
    };
    const Case cases[] = {
        {0, 40, kvf_ok, 40},
        {39, 1, kvf_ok, 1},
        {36, 8, kvf_past_end, 4},
        {40, 3, kvf_past_end, 0},
        {0x80000000u, 4, kvf_past_end, 0},
        {~uint64_t{0}, 5, kvf_past_end, 0},
        {10, 0, kvf_ok, 0},
        {40, 0, kvf_ok, 0},
        {41, 0, kvf_past_end, 0},
    };
    SourcesOf sources(bytes);
    for (const auto& named : sources.all()) {
        for (const Case& c : cases) {
            std::vector<uint8_t> out(c.count + 1, 0xee);
            const KvfResult result = kvf_read_at(named.source, c.offset, out.data(), c.count);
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
    for (size_t length : {size_t{0}, size_t{1}, size_t{17}, size_t{25}, whole.size() - 1}) {
        std::unique_ptr<uint8_t[]> block(new uint8_t[length == 0 ? 1 : length]);
        std::memcpy(block.get(), whole.data(), length);
        const KvfSource source = kvf_source_from_memory(block.get(), length);
        EXPECT_EQ(source.size, length);
        read_everything(source);
    }
    const KvfSource empty = kvf_source_from_memory(nullptr, 0);
    EXPECT_EQ(empty.kind, kvf_source_memory);
    uint8_t out[2] = {9, 9};
    EXPECT_EQ(kvf_read_at(empty, 0, out, 2).status, kvf_past_end);
    EXPECT_EQ(out[0] | out[1], 0);
}

TEST(CoreSource, CallerMistakesAreInvalidArguments) {
    uint8_t byte = 0;
    const KvfSource none{};
    EXPECT_EQ(kvf_read_at(none, 0, &byte, 1).status, kvf_invalid_argument);
    const KvfSource null_buffer = kvf_source_from_memory(nullptr, 10);
    EXPECT_EQ(null_buffer.kind, kvf_source_none);
    EXPECT_EQ(kvf_read_at(null_buffer, 0, &byte, 1).status, kvf_invalid_argument);
    const uint8_t data[4] = {1, 2, 3, 4};
    const KvfSource memory = kvf_source_from_memory(data, sizeof data);
    EXPECT_EQ(kvf_read_at(memory, 0, nullptr, 1).status, kvf_invalid_argument);
    KvfSource source;
    EXPECT_EQ(kvf_source_from_descriptor(source, -1).status, kvf_invalid_argument);
    EXPECT_EQ(source.kind, kvf_source_none);
    EXPECT_EQ(kvf_source_from_stream(source, nullptr).status, kvf_invalid_argument);
    // A reading operation on no source leaves the record as it was.
    KvfFileInfo info{};
    info.header.width = 77;
    EXPECT_EQ(kvf_read_header(none, info).status, kvf_invalid_argument);
    EXPECT_EQ(info.header.width, 77);
}

TEST(CoreSource, OnlyRegularFilesBecomeSources) {
    const std::string folder = make_temp_dir();
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {folder, fifo, std::string("/dev/null")}) {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << path;
        KvfSource source;
        EXPECT_EQ(kvf_source_from_descriptor(source, fd).status, kvf_not_a_file) << path;
        FILE* stream = fdopen(fd, "r");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(kvf_source_from_stream(source, stream).status, kvf_not_a_file) << path;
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
    FILE* stream = std::fopen(path.c_str(), "ab");
    ASSERT_NE(stream, nullptr);
    KvfSource descriptor_source, stream_source;
    ASSERT_EQ(kvf_source_from_descriptor(descriptor_source, fd).status, kvf_ok);
    ASSERT_EQ(kvf_source_from_stream(stream_source, stream).status, kvf_ok);
    for (const KvfSource* source : {&descriptor_source, &stream_source}) {
        uint8_t out[4] = {1, 2, 3, 4};
        const KvfResult result = kvf_read_at(*source, 2, out, sizeof out);
        EXPECT_EQ(result.status, kvf_read_failed);
        EXPECT_EQ(result.offset, 2u);
        EXPECT_EQ(result.system_error, EBADF);
        EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
        KvfFileInfo info{};
        bool extended = true;
        EXPECT_EQ(kvf_probe_footer(*source, info, extended).status, kvf_read_failed);
        EXPECT_FALSE(extended);
    }
    std::fclose(stream);
    close(fd);
    remove_tree(folder);
}

TEST(CoreSource, AreaFitsComparesWithoutOverflow) {
    const uint8_t data[10] = {};
    const KvfSource source = kvf_source_from_memory(data, sizeof data);
    EXPECT_TRUE(kvf_area_fits(source, 0, 10));
    EXPECT_TRUE(kvf_area_fits(source, 10, 0));
    EXPECT_FALSE(kvf_area_fits(source, 0, 11));
    EXPECT_FALSE(kvf_area_fits(source, 11, 0));
    EXPECT_FALSE(kvf_area_fits(source, 5, ~uint64_t{0}));
    EXPECT_FALSE(kvf_area_fits(source, ~uint64_t{0}, 2));
}

TEST(CoreStatus, EveryStatusHasATextOfItsOwn) {
    std::set<std::string> texts;
    for (int value = kvf_ok; value <= kvf_invalid_argument; ++value) {
        const char* text = kvf_status_text(static_cast<KvfStatus>(value));
        ASSERT_NE(text, nullptr);
        EXPECT_NE(text[0], '\0');
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), size_t{kvf_invalid_argument} + 1);
    EXPECT_STREQ(kvf_status_text(kvf_ok), "ok");
    EXPECT_STREQ(kvf_status_text(kvf_no_memory), "out of memory");
    EXPECT_NE(kvf_status_text(static_cast<KvfStatus>(200)), nullptr);
}
