// The standard-input reader of cli/ in-process, with a small memory limit:
// what it holds on each side of the limit, and its failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "run_program.h"
#include "standard_input.h"

namespace {

constexpr size_t limit = 1000;

// The second term shifts the sequence by one every 251 bytes, so it does not repeat after 256:
// byte 0 is 0, byte 256 is (1792 + 1) mod 256 = 1. Misplaced blocks are thus easier to notice.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

// Reads `bytes` through a pipe, written from another thread.
StandardInputResult read_through_pipe(const std::string& bytes, StandardInput& input) {
    int ends[2];
    if (pipe(ends) != 0) return {standard_input_read_failed, errno};
    // A pipe holds a limited amount, so writing 300000 bytes from the reading thread could block
    // before the read began.
    std::thread writer([&] {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(ends[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // Gives the reader its end of input; with this end open it would wait for more.
        close(ends[1]);
    });
    const StandardInputResult result = read_standard_input(ends[0], input, limit);
    // The read end is still open here, so a reader that gives up early needs an input the pipe can
    // hold whole, as it can limit + 1 bytes; otherwise the writer would stay blocked and join
    // would not return.
    writer.join();
    close(ends[0]);
    return result;
}

void write_text_file(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // Returns from this helper alone; the calling test carries on after a failure.
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// An input is in memory when data is set, otherwise behind the descriptor. pread starts at offset
// 0 whatever the descriptor's position, and leaves that position alone.
std::string held_bytes(const StandardInput& input) {
    if (input.data != nullptr)
        return std::string(reinterpret_cast<const char*>(input.data), input.size);
    std::string bytes(input.size, '\0');
    if (pread(input.descriptor, &bytes[0], bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        return "short read";
    }
    return bytes;
}

TEST(StandardInput, UpToTheLimitInMemoryBeyondItInAnUnlinkedFile) {
    const std::string folder = make_temp_dir();
    setenv("TMPDIR", folder.c_str(), 1);
    // Exactly 1000 bytes stay in memory and 1001 are spooled.
    for (const size_t size : {size_t{0}, size_t{1}, limit - 1, limit, limit + 1, size_t{300000}}) {
        const std::string bytes = pattern(size);
        StandardInput input{};
        const StandardInputResult result = read_through_pipe(bytes, input);
        EXPECT_EQ(result.status, standard_input_ok) << size;
        EXPECT_EQ(result.system_error, 0) << size;
        EXPECT_EQ(input.size, size);
        const bool spooled = size > limit;
        EXPECT_EQ(input.descriptor >= 0, spooled) << size;
        // Holds for size 0 too: an empty input must have non-null data, by which held_bytes knows
        // it is in memory.
        EXPECT_EQ(input.data == nullptr, spooled) << size;
        if (spooled) {
            struct stat status;
            ASSERT_EQ(fstat(input.descriptor, &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode));
            EXPECT_EQ(status.st_nlink, 0u) << "the temporary file has no name";
            EXPECT_EQ(static_cast<uint64_t>(status.st_size), size);
        }
        EXPECT_EQ(held_bytes(input), bytes) << size;
        // Listed while the input is still held, so the file must be nameless already, not merely
        // removed on release.
        EXPECT_EQ(folder_listing(folder), "") << size;
        release_standard_input(input);
        EXPECT_EQ(input.data, nullptr);
        EXPECT_EQ(input.descriptor, -1);
    }
    unsetenv("TMPDIR");
    remove_tree(folder);
}

TEST(StandardInput, FailuresHoldNothingAndGiveTheirCause) {
    setenv("TMPDIR", "/nonexistent-spool", 1);
    EXPECT_EQ(std::string(standard_input_spool_folder()), "/nonexistent-spool");
    StandardInput input{};
    StandardInputResult result = read_through_pipe(pattern(limit + 1), input);
    EXPECT_EQ(result.status, standard_input_spool_failed);
    EXPECT_EQ(result.system_error, ENOENT);
    EXPECT_EQ(input.data, nullptr);
    EXPECT_EQ(input.descriptor, -1);
    // Within the limit no temporary file is needed.
    EXPECT_EQ(read_through_pipe(pattern(limit), input).status, standard_input_ok);
    release_standard_input(input);

    setenv("TMPDIR", "", 1);
    EXPECT_EQ(std::string(standard_input_spool_folder()), "/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(std::string(standard_input_spool_folder()), "/tmp");

    // A TMPDIR that names a file is named as no folder.
    const std::string folder = make_temp_dir();
    const std::string plain = folder + "/plain";
    write_text_file(plain, "x");
    setenv("TMPDIR", plain.c_str(), 1);
    // The temporary file's path would run through a plain file, hence ENOTDIR rather than ENOENT.
    result = read_through_pipe(pattern(limit + 1), input);
    EXPECT_EQ(result.status, standard_input_spool_failed);
    EXPECT_EQ(result.system_error, ENOTDIR);
    unlink(plain.c_str());
    unsetenv("TMPDIR");

    // A folder can be opened for reading, but read then fails with EISDIR, so the failure is the
    // input's and not the spool's.
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    result = read_standard_input(directory, input, limit);
    close(directory);
    EXPECT_EQ(result.status, standard_input_read_failed);
    EXPECT_EQ(result.system_error, EISDIR);
    EXPECT_EQ(input.data, nullptr);
    EXPECT_EQ(input.descriptor, -1);
    remove_tree(folder);
}

// A regular file read from its start is read where it is, past any limit
// and whatever TMPDIR says; read from elsewhere it is taken as a stream.
TEST(StandardInput, ARegularFileFromItsStartIsReadWhereItIs) {
    const std::string folder = make_temp_dir();
    const std::string bytes = pattern(3 * limit);
    write_text_file(folder + "/input", bytes);
    // The 3000 bytes exceed the limit and this folder is missing, so a successful read cannot have
    // spooled them.
    setenv("TMPDIR", "/nonexistent-spool", 1);
    const int file = open((folder + "/input").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    StandardInput input{};
    ASSERT_EQ(read_standard_input(file, input, limit).status, standard_input_ok);
    EXPECT_EQ(input.data, nullptr);
    struct stat held, given;
    ASSERT_EQ(fstat(input.descriptor, &held), 0);
    ASSERT_EQ(fstat(file, &given), 0);
    EXPECT_EQ(held.st_ino, given.st_ino);
    EXPECT_EQ(held_bytes(input), bytes);
    // The test goes on using file, so the release must leave the caller's descriptor open.
    release_standard_input(input);
    // Past its start: what follows is the input, which needs the spool.
    ASSERT_EQ(lseek(file, 10, SEEK_SET), 10);
    EXPECT_EQ(read_standard_input(file, input, limit).status, standard_input_spool_failed);
    // The failed read may have moved the offset, so it is set again; the 2990 bytes left fit
    // within 4000.
    ASSERT_EQ(lseek(file, 10, SEEK_SET), 10);
    EXPECT_EQ(read_standard_input(file, input, 4 * limit).status, standard_input_ok);
    EXPECT_EQ(held_bytes(input), bytes.substr(10));
    release_standard_input(input);
    close(file);
    unsetenv("TMPDIR");
    remove_tree(folder);
}

// Where memory for the 16 MiB held in memory cannot be had (an address
// space limit), the input goes to the spool: read whole, never "out of
// memory".
TEST(StandardInput, WhatMemoryCannotHoldGoesToTheSpoolUnderResourceLimits) {
    const std::string folder = make_temp_dir();
    const std::string bytes = pattern(size_t{20} << 20);
    std::fflush(nullptr);
    // The address space limit and TMPDIR are set in a child, so this process and its later tests
    // are not affected.
    const pid_t child = fork();
    if (child == 0) {
        setenv("TMPDIR", folder.c_str(), 1);
        // The pattern is there already; room for 8 MiB more, not 16.
        if (!limit_address_space(size_t{8} << 20)) _exit(4);
        int ends[2];
        if (pipe(ends) != 0) _exit(5);
        const pid_t writer = fork();
        if (writer == 0) {
            // If the writer kept its own copy of the read end, it would get no EPIPE when the
            // reader closes and could block forever.
            close(ends[0]);
            size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = write(ends[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0) _exit(1);
                done += static_cast<size_t>(n);
            }
            _exit(0);
        }
        // The reader sees the end of input only once every copy of the write end is closed, this
        // one included.
        close(ends[1]);
        StandardInput input{};
        const StandardInputResult result = read_standard_input(ends[0], input);
        close(ends[0]); // a writer left blocked ends on EPIPE
        waitpid(writer, nullptr, 0);
        // The exit code tells the parent which step failed: 4 or 5 the setup, 10 plus the status
        // the read, 20 an input that was not spooled or has the wrong size.
        if (result.status != standard_input_ok) _exit(10 + result.status);
        if (input.descriptor < 0 || input.size != bytes.size()) _exit(20);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    remove_tree(folder);
}

} // namespace
