// kvfinfo's PATH "-": standard input of any length examined in bounded
// memory (kept in memory up to 16 MiB, spooled into an unlinked temporary
// file beyond), the spool's failures named, and a run that stops at a failed
// write without reading standard input later.  The cases that set resource
// limits or measure the child's memory end in "UnderResourceLimits" and are
// left out of the sanitizer and valgrind runs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kvf_builder.h"
#include "run_program.h"

namespace {

using json = nlohmann::ordered_json;

constexpr uint64_t mebibyte = 1 << 20;

struct FedRun {
    int status = -1;
    bool signalled = false;
    std::string out;
    std::string err;
    long peak_kilobytes = -1; // the child's peak resident size (wait4)
};

struct FedOptions {
    // Writes the input into the pipe that is the child's standard input;
    // unset: `input_fd` is the standard input.
    std::function<bool(int)> feed;
    int input_fd = -1;
    // When >= 0: the standard output, which is then not captured.
    int output_fd = -1;
    std::vector<std::pair<std::string, std::string>> environment;
    // When set: the child's file-size limit in bytes.
    rlim_t file_size_limit = RLIM_INFINITY;
};

std::string read_all(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

int temporary_fd() {
    FILE* file = std::tmpfile();
    const int fd = dup(fileno(file));
    std::fclose(file);
    return fd;
}

FedRun run_fed(const std::vector<std::string>& arguments, const FedOptions& options) {
    std::vector<std::string> text = {KVFINFO_PATH};
    text.insert(text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const int out_fd = temporary_fd();
    const int err_fd = temporary_fd();
    int ends[2] = {-1, -1};
    if (options.feed && pipe(ends) != 0) return FedRun{};

    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(options.feed ? ends[0] : options.input_fd, 0);
        if (options.feed) {
            close(ends[0]);
            close(ends[1]);
        }
        dup2(options.output_fd >= 0 ? options.output_fd : out_fd, 1);
        dup2(err_fd, 2);
        for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
        const rlimit limit{options.file_size_limit, options.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        execv(KVFINFO_PATH, argv.data());
        _exit(127);
    }
    if (options.feed) {
        close(ends[0]);
        // A child that stops reading early gives EPIPE, not a signal.
        void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
        options.feed(ends[1]);
        close(ends[1]);
        std::signal(SIGPIPE, previous);
    }
    FedRun run;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    run.signalled = WIFSIGNALED(status);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peak_kilobytes = usage.ru_maxrss;
    run.out = read_all(out_fd);
    run.err = read_all(err_fd);
    close(out_fd);
    close(err_fd);
    return run;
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

// The names in a folder, "." and ".." left out.
std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return {"cannot be listed"};
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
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
    for (const uint64_t size : {uint64_t{100000}, 16 * mebibyte, 16 * mebibyte + 1, 40 * mebibyte}) {
        FedOptions options;
        options.feed = long_file(size);
        options.environment = {{"TMPDIR", spool.path}};
        const FedRun run = run_fed({"--json", "-"}, options);
        EXPECT_EQ(run.status, 0) << size << run.err;
        EXPECT_EQ(run.err, "") << size;
        const json object = only_object(run.out);
        ASSERT_TRUE(object.is_object()) << size;
        EXPECT_EQ(object["path"], "-");
        EXPECT_EQ(object["size"], size);
        EXPECT_EQ(object["verdict"], "valid") << size;
        EXPECT_EQ(object["footer"]["extension_offset"], 18) << size;
        EXPECT_EQ(folder_names(spool.path), std::vector<std::string>{}) << size;

        const FedRun check = run_fed({"--check", "-"}, options);
        EXPECT_EQ(check.status, 0) << size;
        EXPECT_EQ(check.out, "-: valid\n") << size;
    }
}

TEST(KvfinfoStandardInput, LongInputStaysInBoundedMemoryUnderResourceLimits) {
    SpoolFolder spool;
    FedOptions options;
    options.feed = long_file(256 * mebibyte);
    options.environment = {{"TMPDIR", spool.path}};
    const FedRun run = run_fed({"--json", "-"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    const json object = only_object(run.out);
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(object["verdict"], "valid");
    EXPECT_EQ(object["size"], 256 * mebibyte);
    EXPECT_GT(run.peak_kilobytes, 0);
    EXPECT_LT(run.peak_kilobytes, 64000) << "peak resident size in kB";
    EXPECT_EQ(folder_names(spool.path), std::vector<std::string>{});
}

// The spool's failure is the file's read-failed problem, naming the folder
// and the cause; the run goes on to the next PATH.
TEST(KvfinfoStandardInput, ASpoolThatCannotBeWrittenGivesReadFailedUnderResourceLimits) {
    SpoolFolder spool;
    FedOptions options;
    options.feed = long_file(20 * mebibyte);
    options.environment = {{"TMPDIR", spool.path}};
    options.file_size_limit = 4 * mebibyte;
    const FedRun run = run_fed({"--check", "-", "/nonexistent/x"}, options);
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = split_lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], "-: unreadable: standard input cannot be kept in a temporary file in " +
                            spool.path + ": File too large");
    EXPECT_EQ(lines[1].rfind("/nonexistent/x: unreadable: no such file", 0), 0u) << lines[1];
    EXPECT_EQ(folder_names(spool.path), std::vector<std::string>{});
}

TEST(KvfinfoStandardInput, ASpoolFolderThatIsMissingOrStandardInputThatCannotBeReadIsNamed) {
    FedOptions options;
    options.feed = long_file(20 * mebibyte);
    options.environment = {{"TMPDIR", "/nonexistent-spool"}};
    const FedRun run = run_fed({"--json", "-"}, options);
    EXPECT_EQ(run.status, 1);
    const json object = only_object(run.out);
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(object["verdict"], "unreadable");
    EXPECT_EQ(object["problems"][0]["code"], "read-failed");
    EXPECT_EQ(object["problems"][0]["message"],
              "standard input cannot be kept in a temporary file in /nonexistent-spool: No such "
              "file or directory");

    // A folder as standard input cannot be read at all.
    SpoolFolder folder;
    FedOptions from_folder;
    from_folder.input_fd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(from_folder.input_fd, 0);
    const FedRun unread = run_fed({"--check", "-"}, from_folder);
    close(from_folder.input_fd);
    EXPECT_EQ(unread.status, 1);
    EXPECT_EQ(unread.out, "-: unreadable: standard input cannot be read: Is a directory\n");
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
    FedOptions options;
    options.output_fd = ends[1];
    options.input_fd = open(input.c_str(), O_RDONLY);
    ASSERT_GE(options.input_fd, 0);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--json", "--tables", big, "-"}, {"--json", "--tables", "-r", folder.path, "-"}}) {
        const FedRun run = run_fed(arguments, options);
        EXPECT_EQ(run.status, 1) << arguments[2];
        EXPECT_EQ(run.err, "kvfinfo: cannot write the output: Broken pipe\n");
        EXPECT_EQ(lseek(options.input_fd, 0, SEEK_CUR), 0) << "standard input was read";
    }
    close(ends[1]);
    close(options.input_fd);
}

} // namespace
