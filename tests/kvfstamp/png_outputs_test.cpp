// Where the PNGs of kvfstamp and kvfconvert go, by the same rules: every
// kind of thing an output name can be, never an input of the run (standard
// output neither), never a file the user may not write, the -d folder
// checked before any FILE is read, a file-size limit, a termination signal
// half-way, standard output on a terminal, a lone FILE that is not a file,
// names that could drive a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kvf_builder.h"
#include "run_program.h"
#include "stamp_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A program that writes one PNG per FILE, as these tests see it.
struct PngProgram {
    const char* name; // the start of its messages
    const char* path;
    const char* ending; // of its default names
};

class PngOutputs : public ::testing::TestWithParam<PngProgram> {
protected:
    void SetUp() override {
        folder = make_temp_dir();
        write_kvf(path("a.kvf"), stamp_fixture(24, 0x20, 2, 2, {}));
        input = read_bytes(path("a.kvf"));
    }
    void TearDown() override { remove_tree(folder); }

    RunResult run(const std::vector<std::string>& arguments, RunOptions options = RunOptions()) {
        options.working_directory = folder;
        return run_program(GetParam().path, arguments, options);
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    // A line of the program's: "PROGRAM: " and `rest`.
    static std::string line(const std::string& rest) {
        return std::string(GetParam().name) + ": " + rest;
    }
    // The default name of FILE's PNG.
    static std::string png_of(const std::string& base) { return base + GetParam().ending; }

    // The PNG of a.kvf, as standard output gets it.
    Bytes reference_png() {
        const RunResult result = run({"-o", "-", "a.kvf"});
        EXPECT_EQ(result.status, 0);
        return Bytes(result.out.begin(), result.out.end());
    }

    std::string folder;
    Bytes input;
};

bool make_char_device(const std::string& path, unsigned major_number, unsigned minor_number) {
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(major_number, minor_number)) == 0;
}

struct TargetCase {
    const char* name;
    std::function<void(const std::string& folder)> make; // what is at "out" before the run
    std::string argument;                                // the -o name
    int status;
    std::string line;       // standard error, whole
    std::string kind_after; // what is at the name after the run
    std::string written;    // the file that must now hold the PNG, or ""
    bool needs_devices = false;
    bool old_target = false; // sub/target holds the old file before the run
};

// After each run: what is at the name, what its link leads to, whether the
// PNG went where it should, and that the input and the folder's other names
// are untouched (no temporary file left anywhere).
TEST_P(PngOutputs, EachKindOfOutputNameIsWrittenFollowedOrRefused) {
    const Bytes png = reference_png();
    ASSERT_GT(png.size(), 8u);
    const std::string old_text = "old";
    auto old_file = [&](const std::string& at) {
        write_bytes(at, Bytes(old_text.begin(), old_text.end()));
    };
    const TargetCase cases[] = {
        {"absent", [](const std::string&) {}, "out", 0, "", "file", "out"},
        {"regular file", [&](const std::string& f) { old_file(f + "/out"); }, "out", 0, "", "file",
         "out"},
        // sub/ is there for every case; sub/target is the old file.
        {"regular file with a second hard link, which keeps the old content",
         [&](const std::string& f) {
             old_file(f + "/out");
             link((f + "/out").c_str(), (f + "/sub/target").c_str());
         },
         "out", 0, "", "file", "out"},
        {"symbolic link to a regular file",
         [&](const std::string& f) { symlink("sub/target", (f + "/out").c_str()); }, "out", 0, "",
         "link to sub/target", "sub/target", false, true},
        {"link to a link to a file in a folder named from the link's own",
         [&](const std::string& f) {
             symlink("target", (f + "/sub/inner").c_str());
             symlink("sub/inner", (f + "/out").c_str());
         },
         "out", 0, "", "link to sub/inner", "sub/target", false, true},
        {"dangling link", [](const std::string& f) { symlink("missing", (f + "/out").c_str()); },
         "out", 1,
         line("out: cannot write the PNG: a dangling symbolic link, not written through\n"),
         "link to missing", ""},
        {"folder", [](const std::string& f) { mkdir((f + "/out").c_str(), 0755); }, "out", 1,
         line("out: cannot write the PNG: Is a directory\n"), "folder", ""},
        {"null device",
         [](const std::string& f) { ASSERT_TRUE(make_char_device(f + "/out", 1, 3)); }, "out", 0,
         "", "char 1,3", "", true},
        {"full device",
         [](const std::string& f) { ASSERT_TRUE(make_char_device(f + "/out", 1, 7)); }, "out", 1,
         line("out: cannot write the PNG: No space left on device\n"), "char 1,7", "", true},
        {"the input itself", [](const std::string&) {}, "a.kvf", 1,
         line("a.kvf: the output a.kvf is the file itself\n"), "file", ""},
        {"a hard link to the input",
         [](const std::string& f) { link((f + "/a.kvf").c_str(), (f + "/out").c_str()); }, "out", 1,
         line("a.kvf: the output out is the file itself\n"), "file", ""},
        {"a symbolic link to the input",
         [](const std::string& f) { symlink("a.kvf", (f + "/out").c_str()); }, "out", 1,
         line("a.kvf: the output out is the file itself\n"), "link to a.kvf", ""},
    };
    const bool devices = geteuid() == 0;
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_devices && !devices) continue;
        remove_tree(path("sub"));
        unlink(path("out").c_str());
        rmdir(path("out").c_str());
        mkdir(path("sub").c_str(), 0755);
        if (c.old_target) old_file(path("sub/target"));
        c.make(folder);
        const RunResult result = run({"-o", c.argument, "a.kvf"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.line);
        EXPECT_EQ(file_kind(path(c.argument)), c.kind_after);
        if (!c.written.empty()) {
            EXPECT_EQ(read_bytes(path(c.written)), png);
        }
        if (c.written != "sub/target" && file_exists(path("sub/target"))) {
            EXPECT_EQ(read_bytes(path("sub/target")), Bytes(old_text.begin(), old_text.end()));
        }
        EXPECT_EQ(read_bytes(path("a.kvf")), input);
        EXPECT_FALSE(file_exists(path("missing")));
        for (const std::string& where : {folder, path("sub")}) {
            EXPECT_EQ(folder_listing(where).find("." + std::string(GetParam().name) + "-"),
                      std::string::npos)
                << where;
        }
    }
}

// -o - onto the input through standard output (opened for reading and
// writing, or for appending), and an output that is another FILE of the
// run, are refused as the input itself is; the input stays whole.
TEST_P(PngOutputs, NoOutputIsAnInputOfTheRunStandardOutputIncluded) {
    const struct {
        const char* what;
        const char* file;
        int output_flags; // standard output opened on a.kvf
        bool input;       // standard input opened on a.kvf
    } cases[] = {
        {"read and written", "a.kvf", O_RDWR, false},
        {"appended to", "a.kvf", O_WRONLY | O_APPEND, false},
        {"standard input too", "-", O_WRONLY | O_APPEND, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.output_fd = open(path("a.kvf").c_str(), c.output_flags | O_CLOEXEC);
        if (c.input) options.input_fd = open(path("a.kvf").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(options.output_fd, 0);
        const RunResult result = run({"-o", "-", c.file}, options);
        close(options.output_fd);
        if (c.input) close(options.input_fd);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, line(std::string(c.file) + ": standard output is the file itself\n"));
        EXPECT_TRUE(read_bytes(path("a.kvf")) == input);
    }

    // The first FILE's output is the second FILE, named before it is read.
    const std::string second = png_of("a");
    write_bytes(path(second), input);
    const RunResult result = run({"a.kvf", second});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(split_lines(result.err).at(0),
              line("a.kvf: the output " + second + " is another input of this run"));
    EXPECT_TRUE(read_bytes(path(second)) == input);
    EXPECT_TRUE(read_bytes(path("a.kvf")) == input);
}

// Run as another user (nobody) in a folder anyone may write, without the
// sticky bit: root's 0644 file and the user's own 0444 file are refused as
// cp refuses them, though a rename could replace them; in a folder the
// user may not write, or a sticky one where the file is another's, a file
// it may write is written in place (its owner stays), and a new file is
// refused naming the folder.
TEST_P(PngOutputs, WhatTheUserMayNotWriteIsRefusedWhenRunUnprivileged) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
    const Bytes png = reference_png();
    const Bytes old{'o', 'l', 'd'};
    chmod(folder.c_str(), 0755);
    mkdir(path("open").c_str(), 0777);
    chmod(path("open").c_str(), 0777);
    mkdir(path("locked").c_str(), 0755);
    write_bytes(path("open/rootfile.png"), old);
    chmod(path("open/rootfile.png").c_str(), 0644);
    write_bytes(path("open/ro.png"), old);
    ASSERT_EQ(chown(path("open/ro.png").c_str(), 65534, 65534), 0);
    chmod(path("open/ro.png").c_str(), 0444);
    write_bytes(path("locked/shared.png"), old);
    chmod(path("locked/shared.png").c_str(), 0666);
    // Sticky and root's: the user may not rename over root's file there.
    mkdir(path("sticky").c_str(), 01777);
    chmod(path("sticky").c_str(), 01777);
    write_bytes(path("sticky/shared.png"), old);
    chmod(path("sticky/shared.png").c_str(), 0666);
    struct Case {
        const char* output;
        int status;
        std::string line;
        Bytes after;
    };
    const Case cases[] = {
        {"open/rootfile.png", 1, line("open/rootfile.png: cannot write the PNG: Permission denied\n"),
         old},
        {"open/ro.png", 1, line("open/ro.png: cannot write the PNG: Permission denied\n"), old},
        {"locked/shared.png", 0, "", png},
        {"sticky/shared.png", 0, "", png},
        {"locked/new.png", 1, line("locked: cannot write into the folder: Permission denied\n"),
         {}},
    };
    RunOptions options;
    options.user = 65534;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        struct stat before {};
        stat(path(c.output).c_str(), &before);
        const RunResult result = run({"-o", c.output, "a.kvf"}, options);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.line);
        if (c.after.empty()) {
            EXPECT_FALSE(file_exists(path(c.output)));
            continue;
        }
        EXPECT_TRUE(read_bytes(path(c.output)) == c.after);
        struct stat after {};
        ASSERT_EQ(stat(path(c.output).c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(folder_listing(path("open")), "ro.png\nrootfile.png\n");
    EXPECT_EQ(folder_listing(path("locked")), "shared.png\n");
    EXPECT_EQ(folder_listing(path("sticky")), "shared.png\n");
}

// SIGTERM, SIGHUP or SIGINT while the PNG is written (raised as the
// program closes its complete temporary file, before the rename): the
// temporary file goes, the old output stays whole, and the program ends
// by the signal.
TEST_P(PngOutputs, ATerminationSignalDuringAWriteLeavesNoTemporaryFile) {
    const Bytes old{'o', 'l', 'd'};
    write_bytes(path("out"), old);
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal_number);
        RunOptions options;
        raise_signal_at_close(options, signal_number, "." + std::string(GetParam().name) + "-");
        const RunResult result = run({"-o", "out", "a.kvf"}, options);
        EXPECT_TRUE(result.signalled);
        EXPECT_EQ(result.status, 128 + signal_number);
        EXPECT_EQ(folder_listing(folder), "a.kvf\nout\n");
        EXPECT_TRUE(read_bytes(path("out")) == old);
    }
}

// A name that holds a line end or an escape sequence is written escaped,
// as kvfinfo --check writes it: one message stays one line.
TEST_P(PngOutputs, NamesInMessagesCannotForgeALineNorDriveATerminal) {
    const std::string forged = "x\n" + std::string(GetParam().name) + ": y\x1b[2J";
    const RunResult result = run({forged});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, line("x\\x0a" + std::string(GetParam().name) +
                               ": y\\x1b[2J: no such file (also tried the .kvf, .ozl, .pmr, "
                               ".hyq and .zeb names)\n"));
}

// The trial names change only the file's own name: a missing file is never
// answered by a file of another folder, or by one named from a folder's
// dot, and a file found by a trial name gives its output its own name.
TEST_P(PngOutputs, AMissingFileIsNeverAnsweredByAnotherFolderOrName) {
    const Bytes decoy = read_bytes(path("a.kvf"));
    ASSERT_EQ(mkdir(path("photos.2020").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    write_bytes(path("photos.ozl"), decoy);
    write_bytes(path(".ozl"), decoy);
    const char* const missing[] = {"photos.2020/holiday.kvf", "./sub/missing.kvf"};
    for (const char* name : missing) {
        SCOPED_TRACE(name);
        const std::string before = folder_listing(folder);
        const RunResult result = run({"-o", "out.png", name});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, line(std::string(name) +
                                   ": no such file (also tried the .kvf, .ozl, .pmr, .hyq and "
                                   ".zeb names)\n"));
        EXPECT_EQ(folder_listing(folder), before);
    }
    // The file's own trial names are still tried, folders kept as given.
    write_bytes(path("photos.2020/holiday.ozl"), decoy);
    const RunResult found = run({"-d", "out", "photos.2020/holiday.kvf"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_TRUE(file_exists(path("out/" + png_of("holiday"))));
    write_bytes(path(".hidden.ozl"), decoy);
    const RunResult hidden = run({"-d", "out", ".hidden"});
    EXPECT_EQ(hidden.status, 0) << hidden.err;
    EXPECT_TRUE(file_exists(path("out/" + png_of(".hidden"))));
}

// A FIFO is opened as it is and written into: its reader gets the PNG.
TEST_P(PngOutputs, AFifoWithAReaderGetsThePng) {
    const Bytes png = reference_png();
    ASSERT_EQ(mkfifo(path("out").c_str(), 0600), 0);
    // The read end is open before the run, so the program's open does not
    // wait; the PNG fits the FIFO's buffer and is read after the run.
    const int reader = open(path("out").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const RunResult result = run({"-o", "out", "a.kvf"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    Bytes got(png.size() + 100);
    const ssize_t n = read(reader, got.data(), got.size());
    close(reader);
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(got, png);
    EXPECT_EQ(file_kind(path("out")), "fifo");
    EXPECT_EQ(folder_listing(folder), "a.kvf\nout\n");
}

struct FolderCase {
    const char* name;
    std::function<void(const std::string& folder)> make;
    std::string argument; // the -d folder
    std::string line;     // "" when the run succeeds
};

// -d is checked once, before any FILE is read: a missing folder is made
// with its parents, anything else that cannot take the PNGs gives one line
// for the whole run.
TEST_P(PngOutputs, TheFolderOfDashDIsMadeOrRefusedOnceBeforeAnyFile) {
    write_kvf(path("b.kvf"), stamp_fixture(24, 0x20, 2, 2, {}));
    const FolderCase cases[] = {
        {"missing", [](const std::string&) {}, "thumbs", ""},
        {"nested missing", [](const std::string&) {}, "deep/er/thumbs", ""},
        {"nested missing with a slash at the end", [](const std::string&) {}, "x/y/", ""},
        {"a file", [](const std::string& f) { write_bytes(f + "/plain", {1}); }, "plain",
         line("plain: not a folder\n")},
        {"under a file", [](const std::string& f) { write_bytes(f + "/plain", {1}); }, "plain/sub",
         line("plain/sub: cannot create the folder: Not a directory\n")},
        {"a dangling link", [](const std::string& f) { symlink("nowhere", (f + "/link").c_str()); },
         "link", line("link: cannot create the folder: a dangling symbolic link, not written "
                      "through\n")},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(folder);
        const mode_t saved = umask(027);
        const RunResult result = run({"-d", c.argument, "a.kvf", "b.kvf"});
        umask(saved);
        EXPECT_EQ(result.err, c.line);
        EXPECT_EQ(result.status, c.line.empty() ? 0 : 1);
        if (c.line.empty()) {
            EXPECT_EQ(folder_listing(path(c.argument)), png_of("a") + "\n" + png_of("b") + "\n");
            struct stat status;
            ASSERT_EQ(stat(path(c.argument).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0750u);
            if (c.argument.find('/') != std::string::npos) {
                const std::string top = c.argument.substr(0, c.argument.find('/'));
                ASSERT_EQ(stat(path(top).c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777, 0750u);
            }
        }
        EXPECT_FALSE(file_exists(path(png_of("a"))));
        remove_tree(path("plain"));
        unlink(path("link").c_str());
    }
}

TEST_P(PngOutputs, AFolderThatCannotBeWrittenIsRefusedOnceWhenRunUnprivileged) {
    // The superuser may write anywhere: as root the runs are made as an
    // unprivileged user (nobody) instead.
    write_kvf(path("b.kvf"), stamp_fixture(24, 0x20, 2, 2, {}));
    mkdir(path("locked").c_str(), 0555);
    chmod(path("locked").c_str(), 0555);
    RunOptions options;
    if (geteuid() == 0) {
        chmod(folder.c_str(), 0755);
        options.user = 65534;
    }
    RunResult result = run({"-d", "locked", "a.kvf", "b.kvf"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, line("locked: cannot write into the folder: Permission denied\n"));
    result = run({"-d", "locked/new", "a.kvf", "b.kvf"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, line("locked/new: cannot create the folder: Permission denied\n"));
    EXPECT_EQ(folder_listing(path("locked")), "");
}

// A file-size limit is a write error with its cause, not a death by
// SIGXFSZ, and the temporary file goes.
TEST_P(PngOutputs, AWriteErrorLeavesNoTemporaryFileUnderAFileSizeLimit) {
    // 255 x 255 pixels of noise: a PNG of some 260 KB that no compression
    // brings under the limit.
    std::mt19937 noise(7);
    Bytes pixels(255 * 255 * 4);
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(noise());
    // The image is the stamp's noise too, for the programs that write it.
    KvfFixture big = stamp_fixture(32, 0x28, 255, 255, pixels);
    big.header.width = 255;
    big.header.height = 255;
    big.pixels = pixels;
    write_kvf(path("big.kvf"), big);
    mkdir(path("out").c_str(), 0755);
    RunOptions options;
    options.file_size_limit = 20 * 1024;
    const RunResult result = run({"-d", "out", "big.kvf"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              line("out/" + png_of("big") + ": cannot write the PNG: File too large\n"));
    EXPECT_EQ(folder_listing(path("out")), "");
}

// Runs the program with its standard output on a pseudo-terminal.
RunResult run_on_terminal(const char* program, const std::string& folder,
                          const std::vector<std::string>& arguments, std::string& on_terminal) {
    int master = -1, slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return RunResult{};
    RunOptions options;
    options.working_directory = folder;
    options.output_fd = slave;
    const RunResult result = run_program(program, arguments, options);
    close(slave);
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0)
        on_terminal.append(buffer, static_cast<size_t>(n));
    close(master);
    return result;
}

TEST_P(PngOutputs, APngIsNeverWrittenToATerminal) {
    std::string on_terminal;
    const RunResult result =
        run_on_terminal(GetParam().path, folder, {"-o", "-", "a.kvf"}, on_terminal);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, line("standard output is a terminal; redirect it to a file or a pipe\n"));
    EXPECT_EQ(on_terminal, "");
    // Only standard output as the PNG's target is refused.
    on_terminal.clear();
    EXPECT_EQ(
        run_on_terminal(GetParam().path, folder, {"-o", "out.png", "a.kvf"}, on_terminal).status,
        0);
    EXPECT_TRUE(decode_png_file(path("out.png")).ok);
}

// A FILE that is not a regular file fails the run also when it is the only
// one.
TEST_P(PngOutputs, ALoneFileThatIsNotARegularFileFailsTheRun) {
    mkdir(path("folder.kvf").c_str(), 0755);
    ASSERT_EQ(mkfifo(path("fifo.kvf").c_str(), 0600), 0);
    for (const std::string name : {"folder.kvf", "fifo.kvf"}) {
        SCOPED_TRACE(name);
        const RunResult result = run({name});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, line(name + ": not a regular file\n"));
        // Its output is looked at first: a refused one is what is named.
        mkdir(path("out").c_str(), 0755);
        const RunResult refused = run({"-o", "out", name});
        rmdir(path("out").c_str());
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, line("out: cannot write the PNG: Is a directory\n"));
    }
    EXPECT_EQ(folder_listing(folder), "a.kvf\nfifo.kvf\nfolder.kvf\n");
}

// "-" is standard input, with -o only: the same PNG as from the file; the
// output may not be the input itself.
TEST_P(PngOutputs, StandardInputIsReadAsAFileWithDashOOnly) {
    const Bytes png = reference_png();
    RunOptions piped;
    piped.input = std::string(input.begin(), input.end());
    const RunResult result = run({"-o", "in.png", "-"}, piped);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(read_bytes(path("in.png")) == png);

    const RunResult without = run({"-"}, piped);
    EXPECT_EQ(without.status, 2);
    EXPECT_EQ(without.err,
              line("- (standard input) needs -o; try '") + GetParam().name + " --help'\n");

    RunOptions itself;
    itself.input_fd = open(path("a.kvf").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(itself.input_fd, 0);
    const RunResult same = run({"-o", "a.kvf", "-"}, itself);
    close(itself.input_fd);
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, line("-: the output a.kvf is the file itself\n"));
    EXPECT_TRUE(read_bytes(path("a.kvf")) == input);
}

INSTANTIATE_TEST_SUITE_P(Programs, PngOutputs,
                         ::testing::Values(PngProgram{"kvfstamp", KVFSTAMP_PATH, "-stamp.png"},
                                           PngProgram{"kvfconvert", KVFCONVERT_PATH, ".png"}),
                         [](const ::testing::TestParamInfo<PngProgram>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
