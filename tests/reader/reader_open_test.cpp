// Opening a reader on a path (with and without the trial names), a
// descriptor and memory: the same findings each way, the failures of each,
// and no descriptor left behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "full_extended_fixture.h"
#include "kvf_builder.h"
#include "reader/reader.h"
#include "reader_support.h"
#include "run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ReaderOpen : ::testing::Test {
    std::string folder;
    void SetUp() override { folder = make_temp_dir(); }
    void TearDown() override { remove_tree(folder); }
    std::string write(const std::string& name, const Bytes& bytes) {
        write_bytes(folder + "/" + name, bytes);
        return folder + "/" + name;
    }
};

KvfOptions with_flags(uint32_t flags) {
    KvfOptions options;
    kvf_options_init(&options);
    options.flags = flags;
    return options;
}

// Every cut of an extended file gives the same findings through a path, a
// descriptor and memory.
TEST_F(ReaderOpen, EveryCutAgreesThroughPathDescriptorAndMemory) {
    const Bytes whole = build_kvf(full_extended());
    const std::string path = folder + "/cut.kvf";
    for (size_t length = 0; length <= whole.size(); ++length) {
        const Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(length));
        write_bytes(path, bytes);
        const ReaderHandle from_memory = reader_on_bytes(bytes);

        const ReaderHandle from_path = make_reader();
        ASSERT_EQ(kvf_open_path(from_path.get(), path.c_str()), KVF_OK) << length;
        EXPECT_STREQ(kvf_path(from_path.get()), path.c_str());

        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        {
            const ReaderHandle from_descriptor = make_reader();
            ASSERT_EQ(kvf_open_descriptor(from_descriptor.get(), descriptor), KVF_OK) << length;
            EXPECT_EQ(kvf_path(from_descriptor.get()), nullptr);
            EXPECT_EQ(scan_summary(from_descriptor.get()), scan_summary(from_memory.get()))
                << length;
        }
        // The descriptor stays the caller's.
        EXPECT_EQ(fcntl(descriptor, F_GETFD), FD_CLOEXEC);
        close(descriptor);
        EXPECT_EQ(scan_summary(from_path.get()), scan_summary(from_memory.get())) << length;
    }
}

TEST_F(ReaderOpen, TrialNamesFindTheFileAndLeaveTheCallersNameAlone) {
    write("pic.pmr", build_kvf(KvfFixture{}));
    write("other.kvf", build_kvf(KvfFixture{}));
    write(".hidden.ozl", build_kvf(KvfFixture{}));
    // Decoys: a trial name must never leave the file's own folder.
    write("photos.ozl", build_kvf(KvfFixture{}));
    write(".ozl", build_kvf(KvfFixture{}));
    ASSERT_EQ(mkdir((folder + "/photos.2020").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
    struct Case {
        std::string asked;
        std::string found; // empty: not found
    };
    const Case cases[] = {
        {"pic", "pic.pmr"},     // ".kvf" appended, then from the first '.': ".ozl", ".pmr"
        {"pic.x.y", "pic.pmr"}, // everything from the file name's first '.' replaced
        {"other", "other.kvf"},
        {"other.kvf", "other.kvf"},
        {"missing.kvf", ""},
        {".hidden", ".hidden.ozl"}, // a leading '.' is part of the name
        {"photos.2020/holiday.kvf", ""},
        {"./sub/missing.kvf", ""},
    };
    const KvfOptions options = with_flags(KVF_OPEN_TRY_EXTENSIONS);
    for (const Case& c : cases) {
        const std::string asked = folder + "/" + c.asked;
        std::vector<char> name(asked.begin(), asked.end());
        name.push_back('\0');
        const ReaderHandle reader = make_reader(&options);
        const KvfStatus status = kvf_open_path(reader.get(), name.data());
        EXPECT_STREQ(name.data(), asked.c_str()) << "the caller's string changed";
        if (c.found.empty()) {
            EXPECT_EQ(status, KVF_NOT_FOUND) << c.asked;
            EXPECT_EQ(kvf_path(reader.get()), nullptr);
            EXPECT_EQ(problem_lines(reader.get()),
                      (std::vector<std::string>{"error not-found: no such file (also tried the "
                                                ".kvf, .ozl, .pmr, .hyq and .zeb names)"}));
            EXPECT_EQ(kvf_verdict(reader.get()), KVF_VERDICT_UNREADABLE);
        } else {
            EXPECT_EQ(status, KVF_OK) << c.asked;
            EXPECT_STREQ(kvf_path(reader.get()), (folder + "/" + c.found).c_str());
            EXPECT_EQ(kvf_verdict(reader.get()), KVF_VERDICT_VALID);
        }
    }
    // Without the flag the name is taken as given.
    const ReaderHandle reader = make_reader();
    EXPECT_EQ(kvf_open_path(reader.get(), (folder + "/pic").c_str()), KVF_NOT_FOUND);
    EXPECT_STREQ(kvf_path(reader.get()), (folder + "/pic").c_str());
    EXPECT_EQ(problem_lines(reader.get()),
              (std::vector<std::string>{"error not-found: no such file"}));
    EXPECT_EQ(kvf_last_failure(reader.get()).status, uint32_t{KVF_NOT_FOUND});
}

// Folders, FIFOs and devices are refused without blocking; the file the
// reader opens is close-on-exec; no descriptor outlives kvf_close, whatever
// the outcome.
TEST_F(ReaderOpen, OnlyRegularFilesAreReadAndNoDescriptorIsLeftOpen) {
    const std::string fifo = folder + "/pipe.kvf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string file = write("pic.kvf", build_kvf(full_extended()));
    const int before = open_descriptor_count();
    struct Case {
        std::string path;
        KvfStatus status;
        const char* problem;
    };
    const Case cases[] = {
        {folder, KVF_NOT_A_FILE, "error not-a-file: is a folder"},
        {fifo, KVF_NOT_A_FILE, "error not-a-file: is a FIFO"},
        {folder + "/none", KVF_NOT_FOUND, "error not-found: no such file"},
        {file + "/below", KVF_OPEN_FAILED, "error not-a-file: cannot be opened: Not a directory"},
    };
    for (const Case& c : cases) {
        KvfReader* reader = nullptr;
        ASSERT_EQ(kvf_create(nullptr, &reader), KVF_OK);
        EXPECT_EQ(kvf_open_path(reader, c.path.c_str()), c.status) << c.path;
        EXPECT_EQ(problem_lines(reader), std::vector<std::string>{c.problem}) << c.path;
        EXPECT_EQ(kvf_verdict(reader), KVF_VERDICT_UNREADABLE);
        EXPECT_EQ(kvf_header(reader), nullptr);
        kvf_close(reader);
        EXPECT_EQ(open_descriptor_count(), before) << c.path;
    }

    KvfReader* reader = nullptr;
    ASSERT_EQ(kvf_create(nullptr, &reader), KVF_OK);
    ASSERT_EQ(kvf_open_path(reader, file.c_str()), KVF_OK);
    EXPECT_EQ(open_descriptor_count(), before + 1);
    ASSERT_GE(reader->owned_descriptor, 0);
    EXPECT_EQ(fcntl(reader->owned_descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(fcntl(reader->owned_descriptor, F_GETFL) & O_NONBLOCK, 0);
    kvf_close(reader);
    EXPECT_EQ(open_descriptor_count(), before);

    // A descriptor that is not a regular file, and one that is not open.
    const int folder_descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder_descriptor, 0);
    ReaderHandle on_folder = make_reader();
    EXPECT_EQ(kvf_open_descriptor(on_folder.get(), folder_descriptor), KVF_NOT_A_FILE);
    EXPECT_EQ(problem_lines(on_folder.get()),
              (std::vector<std::string>{"error not-a-file: is not a regular file"}));
    on_folder.reset();
    EXPECT_GE(fcntl(folder_descriptor, F_GETFD), 0) << "the caller's descriptor was closed";
    close(folder_descriptor);
    const ReaderHandle on_closed = make_reader();
    EXPECT_EQ(kvf_open_descriptor(on_closed.get(), folder_descriptor), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(kvf_last_failure(on_closed.get()).system_error, EBADF);
}

TEST_F(ReaderOpen, OneOpenPerReaderAndArgumentsChecked) {
    const Bytes bytes = build_kvf(KvfFixture{});
    const ReaderHandle reader = make_reader();
    EXPECT_EQ(kvf_open_path(reader.get(), nullptr), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(kvf_open_memory(reader.get(), nullptr, 5), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(kvf_open_descriptor(reader.get(), -1), KVF_INVALID_ARGUMENT);
    // None of them used up the open.
    EXPECT_EQ(kvf_open_memory(reader.get(), bytes.data(), bytes.size()), KVF_OK);
    EXPECT_EQ(kvf_open_memory(reader.get(), bytes.data(), bytes.size()), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(kvf_last_failure(reader.get()).status, uint32_t{KVF_INVALID_ARGUMENT});
    EXPECT_EQ(kvf_verdict(reader.get()), KVF_VERDICT_VALID);
    // An empty buffer is an empty file.
    const ReaderHandle empty = make_reader();
    EXPECT_EQ(kvf_open_memory(empty.get(), nullptr, 0), KVF_OK);
    EXPECT_EQ(kvf_verdict(empty.get()), KVF_VERDICT_NOT_KVF);
    // Null readers.
    EXPECT_EQ(kvf_open_memory(nullptr, bytes.data(), bytes.size()), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(kvf_last_failure(nullptr).status, uint32_t{KVF_INVALID_ARGUMENT});
    EXPECT_EQ(kvf_problem_count(nullptr), 0u);
    kvf_close(nullptr);
}

// The file's bytes come from what the reader opened, whatever became of
// its name, clamped to the size at open; a file that shrank says so.
TEST_F(ReaderOpen, ReadBytesReadsTheOpenedFileUpToItsSizeAtOpen) {
    const Bytes bytes = build_kvf(KvfFixture{});
    const std::string path = write("a.kvf", bytes);
    const ReaderHandle by_path = make_reader();
    ASSERT_EQ(kvf_open_path(by_path.get(), path.c_str()), KVF_OK);
    const ReaderHandle in_memory = make_reader();
    ASSERT_EQ(kvf_open_memory(in_memory.get(), bytes.data(), bytes.size()), KVF_OK);
    // Another file takes the name.
    write("b.kvf", Bytes(200, 0x55));
    ASSERT_EQ(rename((folder + "/b.kvf").c_str(), path.c_str()), 0);
    for (KvfReader* reader : {by_path.get(), in_memory.get()}) {
        Bytes out(100, 0xEE);
        size_t got = 99;
        ASSERT_EQ(kvf_read_bytes(reader, 2, out.data(), 4, &got), KVF_OK);
        EXPECT_EQ(got, 4u);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes(bytes.begin() + 2, bytes.begin() + 6));
        // Clamped at the end, however much is asked for; nothing past it.
        ASSERT_EQ(kvf_read_bytes(reader, bytes.size() - 3, out.data(), SIZE_MAX, &got), KVF_OK);
        EXPECT_EQ(got, 3u);
        EXPECT_EQ(kvf_read_bytes(reader, bytes.size(), out.data(), 10, &got), KVF_OK);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(kvf_read_bytes(reader, UINT64_MAX, out.data(), 10, &got), KVF_OK);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(kvf_read_bytes(reader, 0, nullptr, 10, &got), KVF_INVALID_ARGUMENT);
        EXPECT_EQ(kvf_read_bytes(reader, 0, out.data(), 10, nullptr), KVF_INVALID_ARGUMENT);
    }
    size_t got = 0;
    uint8_t byte = 0;
    EXPECT_EQ(kvf_read_bytes(nullptr, 0, &byte, 1, &got), KVF_INVALID_ARGUMENT);
    const ReaderHandle unopened = make_reader();
    EXPECT_EQ(kvf_read_bytes(unopened.get(), 0, &byte, 1, &got), KVF_INVALID_ARGUMENT);

    // Cut after the open: a read inside the old size finds it shorter.
    const std::string cut = write("cut.kvf", bytes);
    const ReaderHandle shrunk = make_reader();
    ASSERT_EQ(kvf_open_path(shrunk.get(), cut.c_str()), KVF_OK);
    ASSERT_EQ(truncate(cut.c_str(), 10), 0);
    Bytes out(bytes.size());
    got = 7;
    EXPECT_EQ(kvf_read_bytes(shrunk.get(), 0, out.data(), out.size(), &got), KVF_FILE_CHANGED);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(kvf_last_failure(shrunk.get()).status, uint32_t{KVF_FILE_CHANGED});
    ASSERT_EQ(kvf_read_bytes(shrunk.get(), 2, out.data(), 8, &got), KVF_OK);
    EXPECT_EQ(got, 8u);
}

// A sparse file past 4 GiB: its size is taken whole, and an area at the
// end of the 32-bit range lies inside it.
TEST_F(ReaderOpen, SizesAndOffsetsAre64Bit) {
    KvfFixture f = extended_fixture();
    f.developer_offset = 0xfffffff0u;
    Bytes bytes = build_kvf(f);
    const std::string path = write("large.kvf", bytes);
    const uint64_t size = (uint64_t{5} << 30) + bytes.size();
    // The whole file moved past 5 GiB of zeros would lose its header; keep
    // the header and footer where they are and grow the middle.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    const Bytes footer(bytes.end() - 26, bytes.end());
    ASSERT_EQ(pwrite(fd, footer.data(), footer.size(), static_cast<off_t>(size - 26)), 26);
    close(fd);

    const ReaderHandle reader = make_reader();
    ASSERT_EQ(kvf_open_path(reader.get(), path.c_str()), KVF_OK);
    EXPECT_EQ(kvf_file_size(reader.get()), size);
    uint32_t entries = 7;
    EXPECT_EQ(kvf_developer_entries(reader.get(), &entries), KVF_OK);
    EXPECT_EQ(entries, 0u);
    const KvfArea* last = kvf_area(reader.get(), kvf_area_count(reader.get()) - 1);
    EXPECT_EQ(last->kind, uint32_t{KVF_AREA_FOOTER});
    EXPECT_EQ(last->offset, size - 26);
    EXPECT_EQ(kvf_verdict(reader.get()), KVF_VERDICT_VALID) << problem_lines(reader.get())[0];
}

} // namespace
