// The standard-input reader of cli/ in-process, with a small memory limit:
// what it holds on each side of the limit, and its failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "run_program.h"
#include "standard_input.h"

namespace {

constexpr size_t limit = 1000;

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

// Reads `bytes` through a pipe, written from another thread.
StandardInputResult read_through_pipe(const std::string& bytes, StandardInput& input) {
    int ends[2];
    if (pipe(ends) != 0) return {standard_input_read_failed, errno};
    std::thread writer([&] {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(ends[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(ends[1]);
    });
    const StandardInputResult result = read_standard_input(ends[0], input, limit);
    writer.join();
    close(ends[0]);
    return result;
}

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
    for (const size_t size : {size_t{0}, size_t{1}, limit - 1, limit, limit + 1, size_t{300000}}) {
        const std::string bytes = pattern(size);
        StandardInput input{};
        const StandardInputResult result = read_through_pipe(bytes, input);
        EXPECT_EQ(result.status, standard_input_ok) << size;
        EXPECT_EQ(result.system_error, 0) << size;
        EXPECT_EQ(input.size, size);
        const bool spooled = size > limit;
        EXPECT_EQ(input.descriptor >= 0, spooled) << size;
        EXPECT_EQ(input.data == nullptr, spooled) << size;
        if (spooled) {
            struct stat status;
            ASSERT_EQ(fstat(input.descriptor, &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode));
            EXPECT_EQ(status.st_nlink, 0u) << "the temporary file has no name";
            EXPECT_EQ(static_cast<uint64_t>(status.st_size), size);
        }
        EXPECT_EQ(held_bytes(input), bytes) << size;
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

    const std::string folder = make_temp_dir();
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    result = read_standard_input(directory, input, limit);
    close(directory);
    EXPECT_EQ(result.status, standard_input_read_failed);
    EXPECT_EQ(result.system_error, EISDIR);
    EXPECT_EQ(input.data, nullptr);
    EXPECT_EQ(input.descriptor, -1);
    remove_tree(folder);
}

} // namespace
