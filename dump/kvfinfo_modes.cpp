#include "kvfinfo_modes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "command_line.h"
#include "file_report.h"
#include "folder_walk.h"
#include "kvf/lookup.h"
#include "kvf/source.h"
#include "output_buffer.h"
#include "standard_input.h"

namespace {

// Files up to this size are read whole in one call and examined in memory.
constexpr uint64_t whole_read_limit = 64 * 1024;

// The state of one run, reused from file to file so that memory stays flat.
struct ModeRun {
    KvfinfoOptions options;
    OutputBuffer output;
    FileCheck check;
    std::string line;
    std::vector<uint8_t> bytes;
    bool all_valid;
    bool terminal; // standard output is a terminal: check lines show names terminal-safe
};

// The file's line in the mode's form, problems ordered; its verdict.
KvfVerdict append_report_line(std::string& out, const std::string& path, FileCheck& check,
                              KvfinfoMode mode, bool tables, bool terminal) {
    order_problems(check);
    if (mode == mode_json) {
        append_json_line(out, path, check, tables);
    } else {
        append_check_line(out, path, check, terminal);
    }
    return file_verdict(check);
}

// Writes the current file's line and empties the record for the next one.
bool emit(ModeRun& run, const std::string& path) {
    run.line.clear();
    if (append_report_line(run.line, path, run.check, run.options.mode, run.options.tables,
                           run.terminal) != verdict_valid) {
        run.all_valid = false;
    }
    reset_file_check(run.check);
    return output_text(run.output, run.line);
}

// The line of a PATH whose examination ran out of memory: the problem
// alone.  Should even that line find no memory, the PATH is named on
// standard error instead.
bool emit_out_of_memory(ModeRun& run, const char* path, const char* message) {
    run.all_valid = false;
    try {
        reset_file_check(run.check);
        check_unreadable(run.check, "out-of-memory", message);
        return emit(run, path);
    } catch (const std::bad_alloc&) {
        reset_file_check(run.check);
        std::fprintf(stderr, "kvfinfo: no memory for the line of %s\n", path);
        return true;
    }
}

// Examines one file through `examine` and writes its line.  The per-file
// boundary of allocation failures: one that fails in the examination or in
// the line becomes the file's out-of-memory problem, and the run goes on
// with the lines already written kept.
template <typename Examine>
bool examine_and_emit(ModeRun& run, const std::string& path, Examine examine) {
    try {
        examine();
        return emit(run, path);
    } catch (const std::bad_alloc&) {
        return emit_out_of_memory(run, path.c_str(), "no memory to examine the file");
    }
}

const char* kind_of_non_file(const std::string& name) {
    struct stat status;
    if (stat(name.c_str(), &status) != 0) return "not a regular file";
    if (S_ISDIR(status.st_mode)) return "a folder (-r walks folders)";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device";
    if (S_ISFIFO(status.st_mode)) return "a FIFO";
    if (S_ISSOCK(status.st_mode)) return "a socket";
    return "not a regular file";
}

// Reads up to `size` bytes at offset 0; false with errno on failure.
bool read_whole(int descriptor, std::vector<uint8_t>& bytes, size_t size) {
    bytes.resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(descriptor, bytes.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break; // the file shrank: examine what is there
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return true;
}

void examine_descriptor(ModeRun& run, int descriptor) {
    KvfSource source{};
    const KvfResult opened = kvf_source_from_descriptor(source, descriptor);
    if (opened.status != kvf_ok) {
        check_unreadable(run.check, "not-a-file",
                         std::string("cannot be read: ") + kvf_status_text(opened.status));
        return;
    }
    if (source.size > whole_read_limit) {
        check_source(run.check, source, run.options.tables);
        return;
    }
    if (!read_whole(descriptor, run.bytes, static_cast<size_t>(source.size))) {
        check_unreadable(run.check, "read-failed",
                         std::string("reading failed: ") + std::strerror(errno));
        return;
    }
    check_source(run.check, kvf_source_from_memory(run.bytes.data(), run.bytes.size()),
                 run.options.tables);
}

// Examines a name known to exist and writes its line.
bool examine_file(ModeRun& run, const std::string& path) {
    int descriptor = -1;
    const KvfResult opened = kvf_open_file(path, descriptor);
    const bool go_on = examine_and_emit(run, path, [&] {
        if (opened.status == kvf_not_a_file) {
            check_unreadable(run.check, "not-a-file", std::string("is ") + kind_of_non_file(path));
        } else if (opened.status != kvf_ok) {
            check_unreadable(run.check, "not-a-file",
                             std::string("cannot be opened: ") + std::strerror(opened.system_error));
        } else {
            examine_descriptor(run, descriptor);
        }
    });
    if (opened.status == kvf_ok) close(descriptor);
    return go_on;
}

bool visit_walk_entry(void* context, const std::string& path, WalkEntryKind kind, int error) {
    ModeRun& run = *static_cast<ModeRun*>(context);
    if (kind == walk_file) return examine_file(run, path);
    if (kind == walk_out_of_memory) {
        return emit_out_of_memory(run, path.c_str(), "no memory for the name of an entry of the folder");
    }
    return examine_and_emit(run, path, [&] {
        check_unreadable(run.check, "unreadable-folder",
                         std::string("the folder cannot be read: ") + std::strerror(error));
    });
}

void examine_standard_input_bytes(ModeRun& run, const StandardInput& input,
                                  const StandardInputResult& read) {
    switch (read.status) {
    case standard_input_ok:
        break;
    case standard_input_read_failed:
        check_unreadable(run.check, "read-failed",
                         std::string("standard input cannot be read: ") +
                             std::strerror(read.system_error));
        return;
    case standard_input_spool_failed:
        check_unreadable(run.check, "read-failed",
                         std::string("standard input cannot be kept in a temporary file in ") +
                             standard_input_spool_folder() + ": " + std::strerror(read.system_error));
        return;
    case standard_input_no_memory:
        check_unreadable(run.check, "out-of-memory", "no memory for standard input");
        return;
    }
    if (input.descriptor < 0) {
        check_source(run.check, kvf_source_from_memory(input.data, static_cast<size_t>(input.size)),
                     run.options.tables);
        return;
    }
    KvfSource source{};
    const KvfResult opened = kvf_source_from_descriptor(source, input.descriptor);
    if (opened.status != kvf_ok) {
        check_unreadable(run.check, "read-failed",
                         std::string("standard input cannot be read back: ") +
                             std::strerror(opened.system_error));
        return;
    }
    check_source(run.check, source, run.options.tables);
}

bool examine_standard_input(ModeRun& run) {
    StandardInput input{};
    const StandardInputResult read = read_standard_input(0, input);
    const bool go_on =
        examine_and_emit(run, "-", [&] { examine_standard_input_bytes(run, input, read); });
    release_standard_input(input);
    return go_on;
}

bool is_folder(const std::string& name) {
    struct stat status;
    return stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// One PATH of the command line: found with the lookup, or walked.  A
// lookup that finds no memory gives the PATH's out-of-memory line; past
// it, each file and each walk step has its own boundary.
bool examine_argument(ModeRun& run, const char* argument) {
    if (std::strcmp(argument, "-") == 0) return examine_standard_input(run);
    std::string given, name;
    bool found = false, folder = false;
    try {
        given = argument;
        name = given;
        uint64_t size = 0;
        found = kvf_find_file(name, size).status == kvf_ok;
        folder = found && run.options.recursive && is_folder(name);
    } catch (const std::bad_alloc&) {
        return emit_out_of_memory(run, argument, "no memory to look up the name");
    }
    if (!found) {
        return examine_and_emit(run, given, [&] {
            check_unreadable(run.check, "not-found",
                             "no such file, nor with the extensions .kvf, .ozl, .pmr, .hyq or .zeb");
        });
    }
    if (folder) return walk_folder(name, visit_walk_entry, &run);
    return examine_file(run, name);
}

int finish(ModeRun& run, int status) {
    if (!output_flush(run.output)) {
        std::fprintf(stderr, "kvfinfo: cannot write the output: %s\n", std::strerror(run.output.error));
        status = status_not_all_valid;
    }
    release_file_check(run.check);
    return status;
}

int run_mode(ModeRun& run, int argc, char** argv) {
    switch (run.options.mode) {
    case mode_usage_error:
        std::fputs(run.options.error.c_str(), stderr);
        return status_usage_error;
    case mode_help:
        output_text(run.output, kvfinfo_help_text);
        return finish(run, status_all_valid);
    case mode_version:
        output_text(run.output, version_line("kvfinfo"));
        return finish(run, status_all_valid);
    case mode_json:
    case mode_check:
        break;
    }
    for (int i = run.options.first_path; i < argc; ++i) {
        if (!examine_argument(run, argv[i])) break;
    }
    return finish(run, run.all_valid ? status_all_valid : status_not_all_valid);
}

} // namespace

int kvfinfo_modes_main(int argc, char** argv) {
    ModeRun run{};
    run.options = parse_kvfinfo_options(argc, argv);
    run.output = output_buffer(1);
    run.all_valid = true;
    run.terminal = isatty(1);
    // A closed pipe is a failed write, reported like any other.
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    const int status = run_mode(run, argc, argv);
    std::signal(SIGPIPE, previous);
    return status;
}

KvfVerdict report_memory_file(std::string& out, const std::string& path, const uint8_t* data,
                              size_t size, KvfinfoMode mode, bool tables) {
    FileCheck check{};
    check_source(check, kvf_source_from_memory(data, size), tables);
    const KvfVerdict verdict = append_report_line(out, path, check, mode, tables, false);
    release_file_check(check);
    return verdict;
}
