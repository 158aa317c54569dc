// Running a built program as a child process, capturing in-process output,
// and temporary folders for test files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct RunOptions {
    // Added to (or replacing in) the inherited environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // Text fed to standard input; unset: standard input is closed.
    std::optional<std::string> input = std::string();
    // When set, in place of `input`: standard input is a pipe that `feed`
    // writes into (from the test process, while the program runs) and then
    // closes; a write to a program that stopped reading fails with EPIPE.
    std::function<bool(int)> feed;
    // When >= 0: the program's standard input, in place of `input`.
    int input_fd = -1;
    // Folder the program runs in; empty: the current one.
    std::string working_directory;
    // When >= 0: the user and group id the program runs as (the caller
    // must be root), so that file permissions hold for it.  That run starts
    // a copy of the program in a folder the user can enter (see
    // program_copy.h), with argv[0] still `program`.
    int user = -1;
    // When >= 0: the program's standard output, which is then not captured.
    int output_fd = -1;
    // When >= 0: the program's file-size limit in bytes (RLIMIT_FSIZE).
    long long file_size_limit = -1;
    // When >= 0: the program's standard error, which is then not captured.
    int error_fd = -1;
    // Descriptors (0, 1 or 2) the program starts with closed.
    std::vector<int> closed;
    // Signals the program starts with at their default action, whatever
    // the test inherited (a background job starts with SIGINT ignored).
    std::vector<int> default_signals;
};

struct RunResult {
    // The exit status, or 128 + the signal number when a signal ended it.
    int status = -1;
    bool signalled = false;
    std::string out;
    std::string err;
    // The child's peak resident memory in KB (wait4's ru_maxrss).
    long peak_resident_kb = 0;
};

// Sets `options` so that the program raises `signal_number` (at its
// default action) as it closes a file whose name starts with `prefix`: its
// temporary output complete, not yet renamed (signal_at_close.cpp).
void raise_signal_at_close(RunOptions& options, int signal_number, const std::string& prefix);

// Sets `options` so that the program's first positional read of at least
// `read_bytes` bytes from a file whose name starts with `prefix` first cuts
// that file to `size` bytes (cut_at_read.cpp).
void cut_file_at_read(RunOptions& options, const std::string& prefix, size_t read_bytes,
                      uint64_t size);

// In a child process: limits the address space to what is mapped now and
// `room` bytes more; false when that cannot be done.
bool limit_address_space(size_t room);

// Runs `program` with `arguments` (argv[0] is the program path) and waits.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options = RunOptions());

// Runs `body` with the process's standard output captured, and returns
// what it printed.
std::string capture_stdout(const std::function<void()>& body);

// Runs `body` with standard input read from `text`.
void with_stdin(const std::string& text, const std::function<void()>& body);

// A fresh empty folder under the system's temporary folder, and its
// removal with everything in it.
std::string make_temp_dir();
void remove_tree(const std::string& path);

std::string read_text_file(const std::string& path);

bool file_exists(const std::string& path);

// The names in a folder (without "." and ".."), sorted, one per line.
std::string folder_listing(const std::string& folder);

// What is at `path`, as lstat sees it: "nothing", "file", "folder",
// "fifo", "link to TARGET", "char MAJOR,MINOR" or "other".
std::string file_kind(const std::string& path);

// The lines of `text`, without their line ends; a last line without one
// counts too.
std::vector<std::string> split_lines(const std::string& text);

// How many descriptors the process has open.
int open_descriptor_count();
