// kvfinfo's PATH "-": standard input of any length examined in bounded
// memory (kept in memory up to 16 MiB, spooled into an unlinked temporary
// file beyond), the spool's failures named, and a run that stops at a failed
// write without reading standard input later.  The cases that set resource
// limits or measure the child's memory end in "UnderResourceLimits" and are
// left out of the sanitizer and valgrind runs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kvf_builder.h"
#include "run_program.h"

namespace {

using json = nlohmann::ordered_json;

constexpr uint64_t mebibyte = 1 << 20;

RunResult kvfinfo(const std::vector<std::string>& arguments, const RunOptions& options) {
    return run_program(KVFINFO_PATH, arguments, options);
}

std::function<bool(int)> long_file(uint64_t size) {
    return [size](int fd) { return write_long_extended_kvf(fd, size); };
}

json only_object(const std::string& out) {
    const std::vector<std::string> lines = split_lines(out);
    EXPECT_EQ(lines.size(), 1u) << out.substr(0, 1000);
    if (lines.size() != 1) return json();
    return json::parse(lines[0], nullptr, false);
}

struct SpoolFolder {
    std::string path = make_temp_dir();
    ~SpoolFolder() { remove_tree(path); }
};

// Around the 16 MiB kept in memory and well past it: the whole input is
// examined (the footer at its very end is found, the size is exact) and
// the spool leaves nothing behind.
TEST(KvfinfoStandardInput, InputsOnBothSidesOfTheMemoryLimitAreExaminedWhole) {
    SpoolFolder spool;
    for (const uint64_t size :
         {uint64_t{100000}, 16 * mebibyte, 16 * mebibyte + 1, 40 * mebibyte}) {
        RunOptions options;
        options.feed = long_file(size);
        options.environment = {{"TMPDIR", spool.path}};
        const RunResult run = kvfinfo({"--json", "-"}, options);
        EXPECT_EQ(run.status, 0) << size << run.err;
        EXPECT_EQ(run.err, "") << size;
        const json object = only_object(run.out);
        ASSERT_TRUE(object.is_object()) << size;
        EXPECT_EQ(object["path"], "-");
        EXPECT_EQ(object["size"], size);
        EXPECT_EQ(object["verdict"], "valid") << size;
        EXPECT_EQ(object["footer"]["extension_offset"], 21) << size;
        EXPECT_EQ(folder_listing(spool.path), "") << size;

        const RunResult check = kvfinfo({"--check", "-"}, options);
        EXPECT_EQ(check.status, 0) << size;
        EXPECT_EQ(check.out, "-: valid\n") << size;
    }
}

TEST(KvfinfoStandardInput, LongInputStaysInBoundedMemoryUnderResourceLimits) {
    SpoolFolder spool;
    RunOptions options;
    options.feed = long_file(256 * mebibyte);
    options.environment = {{"TMPDIR", spool.path}};
    const RunResult run = kvfinfo({"--json", "-"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    const json object = only_object(run.out);
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(object["verdict"], "valid");
    EXPECT_EQ(object["size"], 256 * mebibyte);
    EXPECT_GT(run.peak_resident_kb, 0);
    EXPECT_LT(run.peak_resident_kb, 64000) << "peak resident size in kB";
    EXPECT_EQ(folder_listing(spool.path), "");
}

// The spool's failure is the file's read-failed problem, naming the folder
// and the cause; the run goes on to the next PATH.  (A missing spool
// folder is here too: valgrind cannot start without its TMPDIR.)
TEST(KvfinfoStandardInput, ASpoolThatCannotBeWrittenGivesReadFailedUnderResourceLimits) {
    SpoolFolder spool;
    RunOptions options;
    options.feed = long_file(20 * mebibyte);
    options.environment = {{"TMPDIR", spool.path}};
    // The limit stops the copy of the memory's 16 MiB, then the copy of
    // what follows them.
    for (const uint64_t limit : {4 * mebibyte, 20 * mebibyte}) {
        options.feed = long_file(40 * mebibyte);
        options.file_size_limit = static_cast<long long>(limit);
        const RunResult run = kvfinfo({"--check", "-", "/nonexistent/x"}, options);
        EXPECT_FALSE(run.signalled);
        EXPECT_EQ(run.status, 1);
        const std::vector<std::string> lines = split_lines(run.out);
        ASSERT_EQ(lines.size(), 2u) << run.out;
        EXPECT_EQ(lines[0], "-: unreadable: standard input cannot be kept in a temporary file in " +
                                spool.path + ": File too large")
            << limit;
        EXPECT_EQ(lines[1].rfind("/nonexistent/x: unreadable: no such file", 0), 0u) << lines[1];
        EXPECT_EQ(folder_listing(spool.path), "");
    }

    RunOptions missing;
    missing.feed = long_file(20 * mebibyte);
    missing.environment = {{"TMPDIR", "/nonexistent-spool"}};
    const RunResult nowhere = kvfinfo({"--json", "-"}, missing);
    EXPECT_EQ(nowhere.status, 1);
    const json object = only_object(nowhere.out);
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(object["verdict"], "unreadable");
    EXPECT_EQ(object["problems"][0]["code"], "read-failed");
    EXPECT_EQ(object["problems"][0]["message"],
              "standard input cannot be kept in a temporary file in /nonexistent-spool: No such "
              "file or directory");

    // A folder name with a line break keeps the check line one line.
    missing.environment = {{"TMPDIR", "/nonexistent\nspool"}};
    EXPECT_EQ(kvfinfo({"--check", "-"}, missing).out,
              "-: unreadable: standard input cannot be kept in a temporary file in "
              "/nonexistent\\x0aspool: No such file or directory\n");
}

// Once a write has failed, no later PATH is examined: standard input, the
// last PATH, is left unread (its offset, shared with the test, stays 0).
TEST(KvfinfoStandardInput, AFailedWriteStopsTheRunBeforeLaterPaths) {
    SpoolFolder folder;
    KvfFixture f = extended_fixture();
    f.header.height = 20000; // a scan-line table whose JSON line is longer than 64 KiB
    f.header.width = 1;
    f.scan_lines = std::vector<uint32_t>{};
    // In a subfolder, so that a walk must stop both there and above.
    mkdir((folder.path + "/a").c_str(), 0755);
    const std::string big = folder.path + "/a/big.kvf";
    write_kvf(big, f);
    // Nothing after the subfolder: only its result can stop the walk.
    SpoolFolder elsewhere;
    const std::string input = elsewhere.path + "/input.kvf";
    write_kvf(input, extended_fixture());

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]); // no reader: every write fails with EPIPE
    RunOptions options;
    options.output_fd = ends[1];
    options.input_fd = open(input.c_str(), O_RDONLY);
    ASSERT_GE(options.input_fd, 0);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--json", "--tables", big, "-"}, {"--json", "--tables", "-r", folder.path, "-"}}) {
        const RunResult run = kvfinfo(arguments, options);
        EXPECT_EQ(run.status, 1) << arguments[2];
        // A reader that went away needs no word: the status says it.
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(lseek(options.input_fd, 0, SEEK_CUR), 0) << "standard input was read";
    }
    close(ends[1]);
    close(options.input_fd);
}

} // namespace
