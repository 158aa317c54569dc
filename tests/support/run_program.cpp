/*
 * Runs a program in a child process and collects its exit status, output and peak memory, with
 * helpers for what surrounds such runs: standard streams, temporary folders, file checks and
 * preloaded libraries. run_program sets up the child between fork and execv according to
 * RunOptions, and reads the captured output back once the child has ended. The helpers that take
 * RunOptions only add to them, so they must be called before the run. The stream helpers swap the
 * descriptors of the whole test process and put them back afterwards.
 */
#include "run_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdio_ext.h>

#include "program_copy.h"

namespace {

// An empty TMPDIR counts as unset.
std::string temp_root() {
    const char* root = std::getenv("TMPDIR");
    return root != nullptr && root[0] != '\0' ? root : "/tmp";
}

// A temporary file holding `text`, opened for reading at its start.
int text_fd(const std::string& text) {
    FILE* file = std::tmpfile();
    if (file == nullptr) return -1;
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
    // The duplicate keeps the file alive after fclose; writing left the offset at the end, hence
    // the rewind below.
    int fd = dup(fileno(file));
    std::fclose(file);
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string read_fd(int fd) {
    std::string text;
    // The child wrote through a duplicate that shares this offset, so it stands at the end of the
    // output; without the rewind nothing would be read.
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

int empty_temp_fd() {
    FILE* file = std::tmpfile();
    if (file == nullptr) return -1;
    int fd = dup(fileno(file));
    std::fclose(file);
    return fd;
}

} // namespace

// The status is the exit code, or 128 plus the signal number: death by signal 9 gives 137 with
// `signalled` set. Failed preparations in the child also show up as exit codes: 125 for the size
// limit or the user, 126 for the working directory, 127 for execv.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
    RunResult result;
    // An unprivileged run starts a copy of the program that the user can
    // reach, wherever the build tree lies.
    ProgramCopy copy;
    if (options.user >= 0 && !make_program_copy(program, copy)) {
        remove_program_copy(copy);
        return result;
    }
    const std::string& started = options.user >= 0 ? copy.program : program;

    // Output goes to temporary files, so no pipe can fill up and stall.
    int out_fd = empty_temp_fd();
    int err_fd = empty_temp_fd();
    int feed_ends[2] = {-1, -1};
    if (options.feed && pipe(feed_ends) != 0) return result;
    int in_fd = options.feed ? feed_ends[0] : options.input ? text_fd(*options.input) : -1;

    std::vector<std::string> argv_text;
    // argv[0] stays the path the test gave, even when the copy is what gets started.
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // input_fd wins over feed and input; with none of them the child starts with descriptor 0
        // closed, not with the test's own input.
        if (options.input_fd >= 0) {
            dup2(options.input_fd, 0);
        } else if (in_fd >= 0) {
            dup2(in_fd, 0);
        } else {
            close(0);
        }
        // If the child kept this write end, it would never see the end of its own input.
        if (feed_ends[1] >= 0) close(feed_ends[1]);
        dup2(options.output_fd >= 0 ? options.output_fd : out_fd, 1);
        dup2(options.error_fd >= 0 ? options.error_fd : err_fd, 2);
        // Closing comes after the redirections, so a test can close 0, 1 or 2 as well.
        for (int descriptor : options.closed) close(descriptor);
        for (int signal_number : options.default_signals) std::signal(signal_number, SIG_DFL);
        if (options.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        if (options.user >= 0) {
            const gid_t group = static_cast<gid_t>(options.user);
            // The groups go first, because a process that has given up root may no longer change
            // them.
            if (setgroups(1, &group) != 0 || setgid(group) != 0 ||
                setuid(static_cast<uid_t>(options.user)) != 0) {
                _exit(125);
            }
        }
        // The built programs reach the machine's own ports with KALVO_IO=ports:
        // a child never inherits that choice, only a test can give it.
        unsetenv("KALVO_IO");
        // The test's own variables are set after this, so they override both this value and the
        // removal above.
        if (!copy.library_path.empty()) setenv("LD_LIBRARY_PATH", copy.library_path.c_str(), 1);
        for (const auto& [name, value] : options.environment)
            setenv(name.c_str(), value.c_str(), 1);
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
            _exit(126);
        }
        execv(started.c_str(), argv.data());
        _exit(127);
    }
    if (options.feed) {
        // While the parent held a read end, writing to a child that has gone would fill the pipe
        // and block instead of failing.
        close(feed_ends[0]);
        in_fd = -1;
        // A child that exits early then gives `feed` a write error instead of killing the test
        // process. This waits until after the fork because an ignored signal stays ignored across
        // execv.
        void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
        if (pid > 0) options.feed(feed_ends[1]);
        // This is the child's end of input; a child reading to the end would otherwise keep the
        // wait below from finishing.
        close(feed_ends[1]);
        std::signal(SIGPIPE, previous);
    }
    int status = 0;
    if (pid > 0) {
        // wait4 gives the usage of this child alone, not a maximum over earlier runs.
        struct rusage usage {};
        while (wait4(pid, &status, 0, &usage) < 0) {}
        result.peak_resident_kb = usage.ru_maxrss;
        if (WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.signalled = true;
            result.status = 128 + WTERMSIG(status);
        }
    }
    // These stay empty when the options sent the stream to a descriptor of their own.
    result.out = read_fd(out_fd);
    result.err = read_fd(err_fd);
    close(out_fd);
    close(err_fd);
    if (in_fd >= 0) close(in_fd);
    remove_program_copy(copy);
    return result;
}

// Swapping descriptor 1 catches direct writes as well as stdio. The first flush keeps earlier
// output out of the capture, the second pushes the body's buffered output in before the descriptor
// is restored.
std::string capture_stdout(const std::function<void()>& body) {
    std::fflush(stdout);
    int saved = dup(1);
    int capture = empty_temp_fd();
    dup2(capture, 1);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text = read_fd(capture);
    close(capture);
    return text;
}

void with_stdin(const std::string& text, const std::function<void()>& body) {
    int saved = dup(0);
    int input = text_fd(text);
    // Input that stdin had already read ahead would otherwise reach the body before `text`.
    __fpurge(stdin);
    dup2(input, 0);
    close(input);
    std::clearerr(stdin);
    body();
    // Forget whatever stdin buffered from the temporary file.
    __fpurge(stdin);
    dup2(saved, 0);
    close(saved);
    // The body may have hit the end of the text, and the flag would outlast the switch back.
    std::clearerr(stdin);
}

std::string make_temp_dir() {
    std::string pattern = temp_root() + "/kvftest-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` becomes the folder's path.
    if (mkdtemp(&pattern[0]) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

namespace {

// The name of the first subfolder of `folder` (not following links), or
// empty; every other entry is unlinked on the way.
std::string empty_but_subfolders(int folder) {
    // closedir closes the descriptor it was given, so the listing uses a duplicate and the
    // caller's stays open.
    const int listing = dup(folder);
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) close(listing);
        return std::string();
    }
    std::string subfolder;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status;
        if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            // The loop goes on after the first subfolder, since the remaining files must still be
            // unlinked.
            if (subfolder.empty()) subfolder = name;
        } else {
            unlinkat(folder, name.c_str(), 0);
        }
    }
    closedir(entries);
    return subfolder;
}

} // namespace

// Through folder descriptors, one open at a time, so that trees deeper than
// PATH_MAX go too; a folder's permissions are opened up on the way.
void remove_tree(const std::string& path) {
    chmod(path.c_str(), 0700);
    int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A plain file or a link fails to open with these flags and is unlinked itself, not what it
    // points to.
    if (folder < 0) {
        unlink(path.c_str());
        return;
    }
    std::vector<std::string> names; // from `path` down to `folder`
    // Goes down into one subfolder at a time, and steps up to remove a folder once it has none
    // left. For path/a/b, `names` grows to a, b; b is removed from a, then a from path, and rmdir
    // takes path itself.
    for (;;) {
        const std::string subfolder = empty_but_subfolders(folder);
        if (!subfolder.empty()) {
            fchmodat(folder, subfolder.c_str(), 0700, 0);
            const int inner =
                openat(folder, subfolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0) {
                close(folder);
                folder = inner;
                names.push_back(subfolder);
                continue;
            }
            // Cannot enter it: try it as an empty folder, else give up.
            if (unlinkat(folder, subfolder.c_str(), AT_REMOVEDIR) != 0) break;
            continue;
        }
        if (names.empty()) break;
        // The fresh descriptor also lists the parent from its start, so remaining siblings are
        // found.
        const int parent = openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(folder);
        if (parent < 0) return;
        folder = parent;
        if (unlinkat(folder, names.back().c_str(), AT_REMOVEDIR) != 0) break; // give up, no loop
        names.pop_back();
    }
    close(folder);
    rmdir(path.c_str());
}

// A file that cannot be opened gives the same empty text as an empty file.
std::string read_text_file(const std::string& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// stat follows links, so a dangling link counts as missing here, while file_kind reports it as a
// link.
bool file_exists(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

std::string folder_listing(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return "";
    while (dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    // readdir promises no order, so sorting is what makes listings comparable.
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
}

std::string file_kind(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return "nothing";
    if (S_ISLNK(status.st_mode)) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        // readlink adds no terminating zero, so the length must come from n.
        return "link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    }
    if (S_ISREG(status.st_mode)) return "file";
    if (S_ISDIR(status.st_mode)) return "folder";
    if (S_ISFIFO(status.st_mode)) return "fifo";
    if (S_ISCHR(status.st_mode)) {
        // On Linux /dev/null gives "char 1,3".
        return "char " + std::to_string(major(status.st_rdev)) + "," +
               std::to_string(minor(status.st_rdev));
    }
    return "other";
}

int open_descriptor_count() {
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return -1;
    while (dirent* entry = readdir(folder)) count += entry->d_name[0] != '.';
    closedir(folder);
    // The folder's own descriptor was counted too.
    return count - 1;
}

// Blank lines are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

namespace {

// A sanitizer's runtime must come first unless told otherwise.
std::string asan_options_for_preload() {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    return std::string(inherited != nullptr ? inherited : "") + ":verify_asan_link_order=0";
}

} // namespace

// The settings reach the preloaded library as environment text. run_program sets variables in
// order, so a later LD_PRELOAD replaces this one: this and raise_signal_at_close cannot share one
// RunOptions.
void cut_file_at_read(RunOptions& options, const std::string& prefix, size_t read_bytes,
                      uint64_t size) {
    options.environment.insert(options.environment.end(),
                               {{"LD_PRELOAD", CUT_AT_READ_PATH},
                                {"KVF_TEST_CUT_PREFIX", prefix},
                                {"KVF_TEST_CUT_AT_READ", std::to_string(read_bytes)},
                                {"KVF_TEST_CUT_TO", std::to_string(size)},
                                {"ASAN_OPTIONS", asan_options_for_preload()}});
}

void raise_signal_at_close(RunOptions& options, int signal_number, const std::string& prefix) {
    // The child must not inherit an ignored signal, or raising it would have no effect.
    options.default_signals.push_back(signal_number);
    options.environment.insert(
        options.environment.end(),
        {{"LD_PRELOAD", SIGNAL_AT_CLOSE_PATH},
         {"KVF_TEST_SIGNAL", std::to_string(signal_number)},
         {"KVF_TEST_SIGNAL_PREFIX", prefix},
         {"ASAN_OPTIONS", asan_options_for_preload()}});
}

// Caps the calling process at its present size plus `room`. The first field of statm is the size
// in pages: 1000 pages of 4096 bytes and a room of 1048576 give a limit of 5144576 bytes.
bool limit_address_space(size_t room) {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return false;
    const bool read = std::fscanf(statm, "%ld", &pages) == 1;
    std::fclose(statm);
    if (!read) return false;
    const rlim_t limit_bytes =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(getpagesize()) + room;
    // Only the soft limit is lowered, so the process can raise it again.
    const rlimit limit{limit_bytes, RLIM_INFINITY};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}
