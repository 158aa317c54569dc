// kvfconvert's batch runs: a tree walked into a mirrored output tree with
// any number of jobs, lists, -n, the output folders, the progress display,
// and four shards run by GNU parallel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kvf_builder.h"
#include "run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Makes a temporary folder when built and removes it with its contents when destroyed. Pass it by
// reference, as make_archive does: a copy would hold the same path and remove the folder at its
// own end.
struct Folder {
    std::string path = make_temp_dir();
    ~Folder() { remove_tree(path); }
    std::string at(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const Bytes& bytes) const { write_bytes(at(name), bytes); }
    // mkdir makes one level, so a parent has to be made before what lies in it.
    void folder(const std::string& name) const { mkdir(at(name).c_str(), 0755); }
};

RunResult kvfconvert(const std::vector<std::string>& arguments, RunOptions options = RunOptions()) {
    return run_program(KVFCONVERT_PATH, arguments, options);
}

// Every file below `root`: its path below it and its bytes.
void collect(const std::string& root, const std::string& below,
             std::map<std::string, std::string>& files) {
    const std::string listing = folder_listing(root + below);
    // The listing is split at line ends, so a name that holds one would come out as two. The test
    // with such a name compares folder_listing itself instead.
    for (const std::string& name : split_lines(listing)) {
        const std::string path = below + "/" + name;
        if (file_kind(root + path) == "folder") {
            collect(root, path, files);
        } else {
            // An empty folder leaves no entry, so two trees that differ in empty folders alone
            // compare equal.
            files[path] = read_text_file(root + path);
        }
    }
}

// Keys start with a slash, as in "/a/b/photo.png", because the walk begins with an empty path
// below `root`. The map sorts them, so comparisons do not depend on the order of the listing.
std::map<std::string, std::string> tree_of(const std::string& root) {
    std::map<std::string, std::string> files;
    collect(root, "", files);
    return files;
}

// Height and pixels stay as the fixture has them; callers vary the width to tell pictures apart.
// Grey needs type 3 along with depth 8, since the default type 2 is true colour.
Bytes kvf_of(uint16_t width, uint8_t depth, uint8_t image_type = 2) {
    KvfFixture fixture{};
    fixture.header.width = width;
    fixture.header.pixel_depth = depth;
    fixture.header.image_type = image_type;
    return build_kvf(fixture);
}

// An archive of every kind: grey, RGB and RGBA pictures, a file that is no
// KVF, one that is cut short, a name twice in different folders, a link, a
// FIFO, a file of another name, and one that cannot be read (unless root).
void make_archive(const Folder& f) {
    f.folder("archive");
    f.folder("archive/a");
    f.folder("archive/a/b");
    f.folder("archive/c");
    f.write("archive/a/b/photo.kvf", kvf_of(5, 24));
    f.write("archive/c/photo.kvf", kvf_of(3, 32));
    f.write("archive/grey.ZEB", kvf_of(7, 8, 3));
    f.write("archive/c/junk.kvf", Bytes{1, 2, 3});
    Bytes cut = kvf_of(40, 24);
    // A row is 40 x 3 = 120 bytes, so 50 bytes fewer leave the image data short while the header
    // stays whole.
    cut.resize(cut.size() - 50);
    f.write("archive/a/cut.kvf", cut);
    f.write("archive/c/notes.txt", Bytes{'h', 'i'});
    // The target is relative to the link's own folder, so it leads to archive/grey.ZEB. No
    // link.png is expected from it.
    symlink("../grey.ZEB", f.at("archive/c/link.kvf").c_str());
    // Nothing writes to this FIFO, so a run that opened it for reading in the plain way would
    // hang.
    mkfifo(f.at("archive/c/fifo.kvf").c_str(), 0644);
    f.write("archive/a/secret.kvf", kvf_of(2, 24));
    // Mode 0 stops reading for ordinary users but not for root, hence the two sets of expectations
    // in the test below.
    chmod(f.at("archive/a/secret.kvf").c_str(), 0);
}

// The run with one job is the baseline: it is checked in detail, and the runs with 2 and 8 jobs
// must then equal it in messages and files.
TEST(KvfconvertBatch, ATreeGivesTheSameMirroredOutputsMessagesAndStatusWithEveryJobCount) {
    Folder f;
    make_archive(f);
    std::map<std::string, std::string> first_tree;
    RunResult first;
    for (const char* jobs : {"1", "2", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        // An output folder for each job count, so that no run finds the files of the one before.
        const std::string out = std::string("out") + jobs;
        RunOptions options;
        options.working_directory = f.path;
        const RunResult run = kvfconvert({"-r", "-j", jobs, "-d", out, "archive"}, options);
        // Some files of the archive fail whoever runs the test, so the status is 1 although others
        // are converted.
        EXPECT_EQ(run.status, 1);
        const std::map<std::string, std::string> tree = tree_of(f.at(out));
        if (std::string(jobs) == "1") {
            first = run;
            first_tree = tree;
            std::vector<std::string> names;
            for (const auto& entry : tree) names.push_back(entry.first);
            std::vector<std::string> expected = {"/a/b/photo.png", "/c/photo.png", "/grey.png"};
            const bool root = geteuid() == 0;
            // Root can read secret.kvf. Its output sorts between "/a/b/photo.png" and
            // "/c/photo.png", hence the insertion at index 1.
            if (root) expected.insert(expected.begin() + 1, "/a/secret.png");
            EXPECT_EQ(names, expected);
            std::string lines = "kvfconvert: archive/a/cut.kvf: the image data runs past the end";
            // rfind with position 0 tests for a prefix: the message for cut.kvf has to come first.
            EXPECT_EQ(run.err.rfind(lines, 0), 0u) << run.err;
            EXPECT_NE(run.err.find("kvfconvert: archive/c/junk.kvf: not a KVF file"),
                      std::string::npos);
            // Converted are the two photos and the grey picture; cut, junk and secret fail. For
            // root secret moves over, which gives 4 and 2. The link, the FIFO and notes.txt appear
            // in none of the counts.
            EXPECT_NE(run.err.find(root ? "kvfconvert: 4 converted, 2 failed, 0 skipped\n"
                                        : "kvfconvert: 3 converted, 3 failed, 0 skipped\n"),
                      std::string::npos)
                << run.err;
            continue;
        }
        // The whole text is compared, so the order of the messages must not depend on which job
        // finishes first.
        EXPECT_EQ(run.err, first.err);
        EXPECT_EQ(tree, first_tree);
    }
}

TEST(KvfconvertBatch, AListOfNulEndedNamesTakesNamesWithLineEndsAndKeepsFlatNames) {
    Folder f;
    f.folder("in");
    f.folder("in/deeper");
    f.write("in/two\nlines.kvf", kvf_of(4, 24));
    f.write("in/deeper/plain.kvf", kvf_of(4, 32));
    // The NULs are added as one-character strings because a "\0" literal would be taken as an
    // empty C string. The three names are a relative one with a line end, an absolute one without
    // its extension, and a roundabout path to that same second file.
    const std::string list = "in/two\nlines.kvf" + std::string(1, '\0') + f.at("in/deeper/plain") +
                             std::string(1, '\0') + "in/deeper/../../in/deeper/plain.kvf" +
                             std::string(1, '\0');
    RunOptions options;
    options.working_directory = f.path;
    options.input = list;
    const RunResult run = kvfconvert({"--files-from", "-", "-0", "-d", "out"}, options);
    EXPECT_EQ(run.status, 1) << run.err;
    // FILEs of a list keep flat names in DIR: the third is the second again.
    EXPECT_EQ(folder_listing(f.at("out")), "plain.png\ntwo\nlines.png\n");
    // The message gives the third name as it was listed, and the second with the .kvf that was
    // found for it.
    EXPECT_EQ(run.err, "kvfconvert: in/deeper/../../in/deeper/plain.kvf: out/plain.png was "
                       "already written in this run, for " +
                           f.at("in/deeper/plain.kvf") +
                           "\nkvfconvert: 2 converted, 1 failed, 0 skipped\n");
    // Nothing was written outside DIR.
    EXPECT_EQ(folder_listing(f.at("in")), "deeper\ntwo\nlines.kvf\n");
    EXPECT_EQ(folder_listing(f.at("in/deeper")), "plain.kvf\n");
}

// tree/one.kvf (RGB) and tree/sub/two.kvf (grey), and runs in the folder.
struct SmallTree : Folder {
    RunOptions options;
    // The base is built first, so `path` already exists when the files are written and the working
    // directory is set.
    SmallTree() {
        folder("tree");
        folder("tree/sub");
        write("tree/one.kvf", kvf_of(4, 24));
        write("tree/sub/two.kvf", kvf_of(4, 8, 3));
        options.working_directory = path;
    }
};

TEST(KvfconvertBatch, NoClobberSkipsWhatARunWroteAndSaysSoWithVerbose) {
    SmallTree f;
    const RunOptions& options = f.options;
    ASSERT_EQ(kvfconvert({"-r", "-d", "out", "tree"}, options).status, 0);
    // What a rerun with -n must keep.
    write_bytes(f.at("out/sub/two.png"), Bytes{'k', 'e', 'p', 't'});
    // Both outputs exist by now, one of them with contents no conversion would produce, so an
    // overwrite would show.
    const RunResult quiet = kvfconvert({"-n", "-r", "-d", "out", "tree"}, options);
    // Skipped files are not failures: the status stays 0.
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "kvfconvert: 0 converted, 0 failed, 2 skipped\n");
    EXPECT_EQ(read_text_file(f.at("out/sub/two.png")), "kept");
    // With three jobs the lines must still come in the order of the tree.
    const RunResult verbose = kvfconvert({"-nv", "-j", "3", "-r", "-d", "out", "tree"}, options);
    EXPECT_EQ(verbose.err, "kvfconvert: tree/one.kvf: skipped: out/one.png exists\n"
                           "kvfconvert: tree/sub/two.kvf: skipped: out/sub/two.png exists\n"
                           "kvfconvert: 0 converted, 0 failed, 2 skipped\n");
    // -q: no summary.
    EXPECT_EQ(kvfconvert({"-nq", "-r", "-d", "out", "tree"}, options).err, "");
    // Without -n an output is replaced, as always.
    EXPECT_EQ(kvfconvert({"-r", "-d", "out", "tree"}, options).status, 0);
    EXPECT_NE(read_text_file(f.at("out/sub/two.png")), "kept");
}

TEST(KvfconvertBatch, AnOutputFolderThatCannotBeMadeFailsItsFilesAlone) {
    SmallTree f;
    const RunOptions& options = f.options;
    // A plain file in the place of a parent folder makes mkdir fail for root too, which a
    // permission bit would not.
    f.write("blocker", Bytes{'x'});
    // DIR itself cannot be made: the run ends before any file is read.
    const RunResult whole = kvfconvert({"-r", "-d", "blocker/out", "tree"}, options);
    EXPECT_EQ(whole.status, 1);
    // One line means that neither messages for single files nor a summary follow.
    EXPECT_EQ(split_lines(whole.err).size(), 1u) << whole.err;
    // A folder below it cannot be made: that file fails, the others go on.
    f.folder("out");
    // The mirrored folder for tree/sub would have to be made where this plain file stands; one.png
    // goes straight into out and is not affected.
    f.write("out/sub", Bytes{'x'});
    const RunResult part = kvfconvert({"-r", "-j", "2", "-d", "out", "tree"}, options);
    EXPECT_EQ(part.status, 1);
    EXPECT_EQ(part.err, "kvfconvert: tree/sub/two.kvf: cannot create the folder out/sub: not a "
                        "folder\nkvfconvert: 1 converted, 1 failed, 0 skipped\n");
    EXPECT_TRUE(file_exists(f.at("out/one.png")));
    // The output folder inside the walked tree is never walked.
    f.folder("tree/out");
    f.write("tree/out/old.kvf", kvf_of(4, 24));
    const RunResult inside = kvfconvert({"-r", "-d", "tree/out", "tree"}, options);
    // Walking tree/out would find old.kvf as well and make the count 3.
    EXPECT_EQ(inside.err, "kvfconvert: 2 converted, 0 failed, 0 skipped\n");
    EXPECT_FALSE(file_exists(f.at("tree/out/out/old.png")));
}

TEST(KvfconvertBatch, UsageErrorsOfABatch) {
    // The first three combine -o with a batch, the fourth has a blank before the number, and the
    // last gives a shard without the "/4" part that the shard test below uses.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"-r", "-o", "x.png", "tree"},
             {"--files-from", "list", "-o", "x.png"},
             {"--files-from", "-", "-o", "x.png", "-"},
             {"-j", " 4", "a.kvf"},
             {"--shard", "1", "2", "a.kvf"},
         }) {
        const RunResult run = kvfconvert(arguments);
        EXPECT_EQ(run.status, 2) << arguments[0];
        EXPECT_EQ(split_lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find("; try 'kvfconvert --help'"), std::string::npos) << run.err;
    }
    // A list that cannot be opened gives status 2 as well, but with the system's reason in place
    // of the hint at --help.
    const RunResult missing = kvfconvert({"--files-from", "/nonexistent/list"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "kvfconvert: --files-from /nonexistent/list: No such file or directory\n");
}

// Runs kvfconvert with standard error on a pseudo-terminal and standard
// output on /dev/null; what reached the terminal.
std::string on_terminal(const std::vector<std::string>& arguments, const std::string& folder) {
    int master = -1, slave = -1;
    termios raw{};
    // Raw mode turns off output processing. Otherwise the terminal would turn "\n" into "\r\n" and
    // the exact comparisons of the callers would fail.
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return "openpty failed";
    RunOptions options;
    options.working_directory = folder;
    options.error_fd = slave;
    options.output_fd = open("/dev/null", O_WRONLY);
    std::string seen;
    // Without this the read loop below could wait for more output once the terminal is drained;
    // now read returns an error and the loop ends.
    fcntl(master, F_SETFL, O_NONBLOCK);
    run_program(KVFCONVERT_PATH, arguments, options);
    // The program has ended, so this closes the test's own end of the terminal before what was
    // written is read from the other.
    close(slave);
    close(options.output_fd);
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0)
        seen.append(buffer, static_cast<size_t>(n));
    close(master);
    return seen;
}

TEST(KvfconvertBatch, ProgressIsShownOnATerminalAndClearedNeverOnAPipe) {
    Folder f;
    f.folder("tree");
    for (int i = 0; i < 40; ++i) f.write("tree/" + std::to_string(i) + ".kvf", kvf_of(300, 24));
    // One byte is no KVF file, and the name sorts after the numbered ones, which leaves successful
    // items to draw a display with "0 failed" before it.
    f.write("tree/zz.kvf", Bytes{1});
    const std::string summary = "kvfconvert: 40 converted, 1 failed, 0 skipped\n";
    const std::string failure = "kvfconvert: tree/zz.kvf: not a KVF file";
    const std::string terminal = on_terminal({"-r", "-j", "2", "-d", "out", "tree"}, f.path);
    // Drawn at least once (the first item written draws it), erased before
    // each line and at the end, so that the lines stand alone.
    EXPECT_NE(terminal.find("kvfconvert: 1 of "), std::string::npos) << terminal;
    // The escape sequence erases to the end of the line, so that a shorter display leaves nothing
    // of a longer one before it.
    EXPECT_NE(terminal.find(" files/s, 0 failed\033[K"), std::string::npos) << terminal;
    // Back to the start of the line, erase it, then the message: the display must not stay in
    // front of it.
    EXPECT_NE(terminal.find("\r\033[K" + failure), std::string::npos) << terminal;
    const size_t last_drawn = terminal.rfind("files/s");
    ASSERT_NE(last_drawn, std::string::npos);
    // The search starts at the last display drawn, so an erase from earlier in the run does not
    // count.
    EXPECT_NE(terminal.find("\r\033[K", last_drawn), std::string::npos) << "not cleared";
    EXPECT_EQ(terminal.substr(terminal.size() - summary.size()), summary);
    // --no-progress on the terminal, and a pipe: the lines alone.
    const std::string off = on_terminal({"-r", "--no-progress", "-d", "out", "tree"}, f.path);
    EXPECT_EQ(off.find("files/s"), std::string::npos) << off;
    EXPECT_EQ(off.find("\033"), std::string::npos) << off;
    RunOptions piped;
    piped.working_directory = f.path;
    const RunResult run = kvfconvert({"-r", "-d", "out", "tree"}, piped);
    EXPECT_EQ(run.err.find("\033"), std::string::npos) << run.err;
    // On the pipe the failure is the very first text, with no display before it.
    EXPECT_EQ(run.err.rfind(failure, 0), 0u) << run.err;
    // --progress forces it onto the pipe.
    const RunResult forced = kvfconvert({"-r", "--progress", "-d", "out", "tree"}, piped);
    EXPECT_NE(forced.err.find("files/s"), std::string::npos) << forced.err;
    // One input has no progress to show.
    const std::string one = on_terminal({"-d", "out", "tree/1.kvf"}, f.path);
    // Not even a summary is written for a single FILE that succeeds.
    EXPECT_EQ(one, "");
}

TEST(KvfconvertBatch, FourShardsUnderGnuParallelConvertEveryFileOnceAsOneRunDoes) {
    if (std::system("command -v parallel > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU parallel is not installed (Debian's package parallel)";
    Folder f;
    f.folder("archive");
    for (int d = 0; d < 4; ++d) {
        const std::string sub = "archive/" + std::to_string(d);
        f.folder(sub);
        // The same ten names recur in the four folders, so outputs that were not mirrored would
        // collide. Widths run from 1 to 10, as i + 1 avoids a width of 0.
        for (int i = 0; i < 10; ++i)
            f.write(sub + "/" + std::to_string(i) + ".kvf",
                    kvf_of(static_cast<uint16_t>(i + 1), 24));
    }
    RunOptions options;
    options.working_directory = f.path;
    // The reference that the shards are compared with: one run over the whole archive.
    ASSERT_EQ(kvfconvert({"-r", "-d", "single", "archive"}, options).status, 0);
    f.folder("home");
    // HOME lies in the temporary folder, so what parallel keeps there is removed with it.
    options.environment = {{"HOME", f.at("home")}};
    // The single quotes keep the redirections and $? from the outer shell; they belong to the
    // shell of each job. For the argument 2 the job runs with --shard 2/4, sends its output to
    // shard2.out and then appends its exit status there.
    const RunResult run = run_program(
        "/bin/sh",
        {"-c",
         std::string("parallel --will-cite -j 4 '") + KVFCONVERT_PATH +
             " -q -r -j 1 --shard {}/4 -d sharded archive > shard{}.out 2>&1; echo $? >> shard{}.out' "
             "::: 1 2 3 4"},
        options);
    // This is the status of parallel, whose jobs end with echo; a failed kvfconvert shows in the
    // shard files instead.
    ASSERT_EQ(run.status, 0) << run.err;
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(read_text_file(f.at("shard" + std::to_string(k) + ".out")), "0\n") << k;
    EXPECT_EQ(tree_of(f.at("sharded")), tree_of(f.at("single")));
    // 4 folders of 10 files. Without this count two trees that lack the same files would pass as
    // equal.
    EXPECT_EQ(tree_of(f.at("single")).size(), 40u);
}

} // namespace
