// kvfinfo's batch modes at scale, end to end: every job count writes the
// same bytes, paths come from lists, shards cover every path once, and a
// tree of any depth or breadth is walked with few descriptors.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kvf_builder.h"
#include "kvfinfo_run.h"
#include "run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Unlike the five 0xff bytes used below as not_kvf, this starts as a complete, valid file, so its
// verdict comes from the surplus byte at the end.
Bytes damaged_file() {
    Bytes bytes = build_kvf(KvfFixture{});
    bytes.push_back(0); // one byte more than the header calls for
    return bytes;
}

// Some thousands of files of every verdict in nested folders, with names
// whose order a hash table or a thread would easily upset.
struct MixedTree {
    // Declared before root, whose initializer calls folder.at; members are initialized in
    // declaration order, so swapping the two would use an unbuilt Folder.
    Folder folder;
    std::string root = folder.at("tree");
    MixedTree() {
        const Bytes valid = build_kvf(KvfFixture{});
        const Bytes damaged = damaged_file();
        const Bytes not_kvf(5, 0xff);
        mkdir(root.c_str(), 0755);
        // Each of the 12 folders gets 250 files of its own and one in deeper, 251 in total; the
        // line counts in the tests rest on that product, 3,012.
        for (int f = 0; f < 12; ++f) {
            const std::string sub = "tree/f" + std::to_string(f);
            mkdir(folder.at(sub).c_str(), 0755);
            mkdir(folder.at(sub + "/deeper").c_str(), 0755);
            for (int i = 0; i < 250; ++i) {
                // The test for 7 comes first, so i = 77 is damaged although 11 divides it too. Per
                // folder that makes 36 damaged, 19 not_kvf and 195 valid files.
                const Bytes& bytes = i % 7 == 0 ? damaged : i % 11 == 0 ? not_kvf : valid;
                // 7919 shares no factor with 1000, so the 250 names are distinct and no file
                // overwrites another. They are created out of order: i = 1 gives 919.kvf, i = 2
                // gives 838.kvf, i = 3 gives 757.kvf.
                folder.write(sub + "/" + std::to_string(i * 7919 % 1000) + ".kvf", bytes);
            }
            // The upper-case ending has to be recognised by the folder walk as well; without it
            // the count would be 250 per folder, not 251.
            folder.write(sub + "/deeper/z.ZEB", valid);
        }
    }
};

// The run with one job is the reference, and the runs with 2, 8 and 64 jobs must match its status,
// output and error text. The tail mixes a folder with single paths, so the order has to hold
// across arguments as well as inside the tree.
TEST(BatchModes, EveryJobCountWritesTheSameBytesInTheSameOrder) {
    MixedTree tree;
    const std::vector<std::string> tail = {"-r", tree.root, tree.folder.at("missing"), "/dev/null",
                                           tree.root + "/f3/14.kvf"};
    for (const char* mode : {"--json", "--check"}) {
        // The job count must stay at index 2, because the loop below replaces it in place and
        // leaves the other arguments alone.
        std::vector<std::string> arguments = {mode, "-j", "1"};
        arguments.insert(arguments.end(), tail.begin(), tail.end());
        const RunResult sequential = kvfinfo(arguments);
        ASSERT_EQ(sequential.status, 1) << sequential.err;
        // 12 * 251 lines for the tree, and one for each of the three paths named after it, whether
        // or not they can be read.
        ASSERT_EQ(split_lines(sequential.out).size(), 12u * 251 + 3) << mode;
        for (const char* jobs : {"2", "8", "64"}) {
            arguments[2] = jobs;
            const RunResult parallel = kvfinfo(arguments);
            EXPECT_EQ(parallel.status, sequential.status) << mode << " -j " << jobs;
            // Compared inside EXPECT_TRUE, so a mismatch does not print two outputs of over 3,000
            // lines.
            EXPECT_TRUE(parallel.out == sequential.out) << mode << " -j " << jobs;
            EXPECT_EQ(parallel.err, sequential.err) << mode << " -j " << jobs;
        }
    }
    // The default (one job per CPU) is the same too, and so is a valid run.
    EXPECT_EQ(kvfinfo({"--check", "-r", tree.root}).out,
              kvfinfo({"--check", "-j1", "-r", tree.root}).out);
    // The tree holds damaged files and ends with status 1; one valid file alone must give 0 with
    // several jobs too.
    const RunResult valid = kvfinfo({"--check", "-j", "4", tree.root + "/f0/deeper/z.ZEB"});
    EXPECT_EQ(valid.status, 0);
}

// With eight jobs producing lines for one output, the failure must still be reported once: the
// whole of standard error is compared, so a second message from another job would fail the test.
TEST(BatchModes, AFailedWriteStopsEveryJob) {
    MixedTree tree;
    // Linux answers a write to /dev/full with ENOSPC, which gives a full disk without filling one.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    RunOptions to_full;
    to_full.output_fd = full;
    const RunResult run = kvfinfo({"--json", "-j", "8", "-r", tree.root}, to_full);
    // The descriptor is the run's standard output, so it is closed after kvfinfo has returned.
    close(full);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kvfinfo: cannot write the output: No space left on device\n");
}

// One list and the verdicts it must give, in list order. Each case is run twice, first with the
// list in a file and then with the same bytes on standard input.
struct ListCase {
    const char* name;
    std::string list; // the list's bytes; names are made absolute below
    // Adds -0, which makes the NUL byte end a name, so that a line end can be part of one.
    bool null_separated;
    std::vector<std::string> expected; // "NAME VERDICT", names relative to the folder
};

TEST(BatchModes, ListedPathsAreExaminedAsIfNamed) {
    Folder folder;
    folder.write("a.kvf", build_kvf(KvfFixture{}));
    folder.write("b.pmr", build_kvf(KvfFixture{}));
    folder.write("line\nend.kvf", build_kvf(KvfFixture{}));
    mkdir(folder.at("sub").c_str(), 0755);
    folder.write("sub/c.kvf", damaged_file());
    // With the closing slash, this is both the prefix that makes the listed names absolute and the
    // one cut from the reported paths afterwards.
    const std::string p = folder.path + "/";
    const std::vector<ListCase> cases = {
        {"line ends, a lookup, a blank line and no final line end",
         p + "a\n\n" + p + "b.pmr",
         false,
         {"a.kvf valid", "b.pmr valid"}},
        {"NUL bytes",
         p + "b.pmr" + std::string(1, '\0') + p + "a.kvf" + std::string(1, '\0'),
         true,
         {"b.pmr valid", "a.kvf valid"}},
        {"a name with a line end, only with NUL bytes",
         p + "line\nend.kvf" + std::string(1, '\0'),
         true,
         {"line\nend.kvf valid"}},
        {"the same without -0: two names that do not exist",
         p + "line\nend.kvf\n",
         false,
         {"line unreadable", "end.kvf unreadable"}},
        {"a folder with -r", p + "sub\n", false, {"sub/c.kvf damaged"}},
        {"an empty list", "", false, {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is rewritten for each case under the same name, in the folder that also holds
        // the examined files; the cases list names explicitly or walk sub, so the list itself is
        // not examined.
        const std::string list = folder.write("list", Bytes(c.list.begin(), c.list.end()));
        // The list must stay at index 3, where the second run puts a dash instead; -0 is appended
        // after it and does not move it.
        std::vector<std::string> arguments = {"--json", "-r", "--files-from", list};
        if (c.null_separated) arguments.push_back("-0");
        const RunResult run = kvfinfo(arguments);
        std::vector<std::string> found;
        // Stays true when there are no lines, so an empty list is expected to end with status 0.
        bool all_valid = true;
        // Splitting at line ends works even for the name that contains one, since JSON writes it
        // as an escape inside the string.
        for (const std::string& line : split_lines(run.out)) {
            const nlohmann::json object = nlohmann::json::parse(line);
            std::string path = object["path"];
            // The prefix is removed where it is present. In the case read without -0, the second
            // half, end.kvf, is a relative name and stays as it is.
            if (path.rfind(p, 0) == 0) path.erase(0, p.size());
            found.push_back(path + " " + object["verdict"].get<std::string>());
            all_valid = all_valid && object["verdict"] == "valid";
        }
        EXPECT_EQ(found, c.expected) << run.err;
        EXPECT_EQ(run.status, all_valid ? 0 : 1);
        // The same list from standard input.
        RunOptions piped;
        piped.input = c.list;
        arguments[3] = "-";
        EXPECT_EQ(kvfinfo(arguments, piped).out, run.out);
    }
}

// Two records that cannot be examined stand between two valid files, so the test shows that they
// get lines in their places and that the run reaches the file behind them, with one job and with
// four.
TEST(BatchModes, ADashAndARecordTooLongForAPathInAListGetLinesOfTheirOwn) {
    Folder folder;
    const std::string a = folder.write("a.kvf", build_kvf(KvfFixture{}));
    const std::string b = folder.write("b.kvf", build_kvf(KvfFixture{}));
    // 900 bytes beyond the limit, so the reported path must be visibly cut: with a PATH_MAX of
    // 4096 the record has 4,996 bytes and the line shows the first 4,096.
    const std::string long_record(PATH_MAX + 900, 'x');
    const std::string text = a + "\n-\n" + long_record + "\n" + b + "\n";
    const std::string list = folder.write("list", Bytes(text.begin(), text.end()));
    for (const char* jobs : {"1", "4"}) {
        const RunResult run = kvfinfo({"--json", "-j", jobs, "--files-from", list});
        EXPECT_EQ(run.status, 1);
        const std::vector<std::string> lines = split_lines(run.out);
        // Lines follow the list: a, the dash, the long record, b. The indexes below depend on it,
        // hence ASSERT.
        ASSERT_EQ(lines.size(), 4u) << run.out;
        const nlohmann::json dash = nlohmann::json::parse(lines[1]);
        EXPECT_EQ(dash["path"], "-");
        EXPECT_EQ(dash["verdict"], "unreadable");
        EXPECT_EQ(dash["problems"][0]["message"], "- in a list is not standard input");
        const nlohmann::json cut = nlohmann::json::parse(lines[2]);
        EXPECT_EQ(cut["path"], long_record.substr(0, PATH_MAX));
        std::string hex;
        // Two hex digits for each byte kept, so path_hex is twice PATH_MAX long and is cut at the
        // same byte as path.
        for (int i = 0; i < PATH_MAX; ++i) hex += "78"; // 'x'
        EXPECT_EQ(cut["path_hex"], hex);
        EXPECT_EQ(cut["verdict"], "unreadable");
        EXPECT_EQ(cut["problems"][0]["code"], "name-too-long");
        // The run went on past both.
        EXPECT_EQ(nlohmann::json::parse(lines[3])["path"], b);
    }
    // With --files-from - a PATH of - is refused before anything is read.
    RunOptions piped;
    // The piped list names a valid file, so reading it would have produced a line; the empty
    // output below shows that the refusal came first.
    piped.input = a + "\n";
    const RunResult both = kvfinfo({"--check", "--files-from", "-", "-"}, piped);
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.out, "");
}

TEST(BatchModes, AListRecordOfManyMegabytesIsSkippedInBoundedMemoryUnderResourceLimits) {
    Folder folder;
    const std::string valid = folder.write("valid.kvf", build_kvf(KvfFixture{}));
    RunOptions options;
    // The record is produced block by block while kvfinfo reads, so neither side needs it whole:
    // 64 blocks of 1 MiB without a line end, then the line end and one valid path. A short write
    // is returned as failure.
    options.feed = [&](int fd) {
        const std::string block(1 << 20, 'y');
        for (int i = 0; i < 64; ++i) {
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                return false;
        }
        const std::string tail = "\n" + valid + "\n";
        return write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
    };
    const RunResult run = kvfinfo({"--check", "--files-from", "-"}, options);
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = split_lines(run.out);
    // The oversized record gets one line and the path after it the other, so the reader has found
    // the record's end and picked up the next one intact.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], valid + ": valid");
    // Far less than the record: a block and one path.
    EXPECT_LT(run.peak_resident_kb, 16 * 1024);
}

TEST(BatchModes, TheProgressDisplayGoesToStandardErrorOnlyAndLeavesTheLinesAsTheyAre) {
    MixedTree tree;
    // The reference for output and status; the forced run must differ from it in standard error
    // alone.
    const RunResult plain = kvfinfo({"--check", "-j", "3", "-r", tree.root});
    // Standard error is a pipe here: nothing unless forced.
    EXPECT_EQ(plain.err, "");
    const RunResult forced = kvfinfo({"--check", "-j", "3", "--progress", "-r", tree.root});
    EXPECT_EQ(forced.out, plain.out);
    EXPECT_EQ(forced.status, plain.status);
    // rfind with position 0 tests for a prefix, so the display has to begin with the first file.
    EXPECT_EQ(forced.err.rfind("kvfinfo: 1 of ", 0), 0u) << forced.err.substr(0, 200);
    // Carriage return and the terminal's erase-to-end-of-line sequence, four bytes in total.
    // Ending with them leaves no half-written counter on the line.
    EXPECT_EQ(forced.err.substr(forced.err.size() - 4), "\r\033[K") << "not cleared";
    EXPECT_EQ(kvfinfo({"--check", "--no-progress", "-r", tree.root}).err, "");
}

// An unreadable path inside a list costs one output line and status 1. A list that cannot be
// opened leaves nothing to examine, so standard output stays empty and the status is 2.
TEST(BatchModes, AListThatCannotBeOpenedGetsItsOwnLineAndStatus2) {
    const RunResult run = kvfinfo({"--json", "--files-from", "/nonexistent/list"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kvfinfo: --files-from /nonexistent/list: No such file or directory\n");
}

// Runs the same arguments once whole and once per shard, for 1, 3 and 7 shards, then compares the
// joined lines with the whole run. The missing path and /dev/null are included, so paths without a
// regular file are dealt out as well.
TEST(BatchModes, ShardsTogetherCoverEveryPathExactlyOnce) {
    MixedTree tree;
    const std::vector<std::string> tail = {"-r", tree.root, tree.folder.at("missing"), "/dev/null"};
    std::vector<std::string> arguments = {"--check"};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    const std::vector<std::string> whole = split_lines(kvfinfo(arguments).out);
    // A multiset keeps repeats: a path examined by two shards would appear twice in the union and
    // fail the comparison, where a set would hide it.
    const std::multiset<std::string> expected(whole.begin(), whole.end());
    for (const int count : {1, 3, 7}) {
        std::multiset<std::string> together;
        // Starts at the largest possible size, so the first shard's count replaces it and the
        // minimum over the shards remains.
        size_t smallest = whole.size();
        // Shards are numbered from 1 to count, so 3 shards are asked for as 1/3, 2/3 and 3/3.
        for (int k = 1; k <= count; ++k) {
            std::vector<std::string> sharded = {"--check", "--shard",
                                                std::to_string(k) + "/" + std::to_string(count)};
            sharded.insert(sharded.end(), tail.begin(), tail.end());
            const std::vector<std::string> lines = split_lines(kvfinfo(sharded).out);
            // Each shard keeps the whole run's order.
            EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(),
                                       [&](const std::string& a, const std::string& b) {
                                           // A line ranks by its position in the whole run, not by
                                           // its text. Both searches are linear, which is bearable
                                           // for some 3,000 lines.
                                           return std::find(whole.begin(), whole.end(), a) <
                                                  std::find(whole.begin(), whole.end(), b);
                                       }));
            smallest = std::min(smallest, lines.size());
            together.insert(lines.begin(), lines.end());
        }
        EXPECT_EQ(together, expected) << count << " shards";
        // For a single shard the comparison above already says everything; with 3 or 7, an empty
        // shard would pass it while another did its work.
        if (count > 1) {
            EXPECT_GT(smallest, 0u) << "a shard got nothing";
        }
    }
}

// Status 2 sets a refused command line apart from status 1 for files with problems. The named file
// x does not exist, so a value wrongly accepted would show up as an output line and status 1.
TEST(BatchModes, BadJobCountsAndShardsAreUsageErrors) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--check", "-j", "0", "x"},
             {"--check", "-j", "many", "x"},
             {"--check", "--jobs=-3", "x"},
             {"--check", "--shard", "0/3", "x"},
             {"--check", "--shard", "4/3", "x"},
             {"--check", "--shard", "1/", "x"},
             {"--check", "--shard", "1", "2", "x"},
             // One rule for every count: digits alone, no spaces around.
             {"--check", "-j", " 4", "x"},
             {"--check", "--shard", "1/3 ", "x"},
             {"--check", "--shard", " 1/3", "x"},
             {"--check", "-0", "x"},
             // Standard input cannot be both the list and a file.
             {"--check", "--files-from", "-", "-"},
         }) {
        const RunResult run = kvfinfo(arguments);
        EXPECT_EQ(run.status, 2) << arguments[1] << " " << arguments[2];
        EXPECT_EQ(run.out, "");
        // One line end means one message: the refusal is neither silent nor followed by further
        // lines.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// Runs kvfinfo with at most `descriptors` open files; its output into
// `out`.  Returns the exit status.
int run_with_few_descriptors(const std::vector<std::string>& arguments, int descriptors,
                             std::string& out) {
    const std::string folder = make_temp_dir();
    const std::string out_path = folder + "/out";
    const pid_t child = fork();
    if (child == 0) {
        // Opened before the limit is lowered, so that the redirection cannot fail for lack of
        // descriptors.
        const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
        // Soft and hard limit are both lowered, so an unprivileged program cannot raise its own
        // again. A limit of 10 allows descriptors 0 to 9, and the standard three already take some
        // of those.
        const rlimit limit{static_cast<rlim_t>(descriptors), static_cast<rlim_t>(descriptors)};
        setrlimit(RLIMIT_NOFILE, &limit);
        std::vector<char*> argv = {const_cast<char*>(KVFINFO_PATH)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(KVFINFO_PATH, argv.data());
        // Reached when execv fails. _exit leaves at once, without running the test program's exit
        // handlers or flushing its copied buffers a second time.
        _exit(127);
    }
    int status = 0;
    // The output is read after the child has ended, so it is complete, and the temporary folder is
    // removed last.
    waitpid(child, &status, 0);
    out = read_text_file(out_path);
    remove_tree(folder);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The run is given a log of file lookups marked by thread. Lines that start with "main " are
// counted and must be absent, so with four jobs the reading thread hands the names on without
// looking them up.
TEST(BatchModes, AListedPathIsNotLookedUpOnTheThreadThatReadsTheList) {
    Folder folder;
    std::string list;
    for (int i = 0; i < 20; ++i) {
        const std::string name = folder.at("listed" + std::to_string(i) + ".kvf");
        folder.write("listed" + std::to_string(i) + ".kvf", build_kvf(KvfFixture{}));
        list += name + "\n";
    }
    for (const char* mode : {"--check", "--json"}) {
        SCOPED_TRACE(mode);
        // A log for each mode, so that lines from the --check run cannot be counted against
        // --json.
        const std::string log = folder.at(std::string("stats") + mode);
        RunOptions options;
        options.input = list;
        log_stats_by_thread(options, "listed", log);
        const RunResult run = kvfinfo({mode, "-j", "4", "--files-from", "-"}, options);
        EXPECT_EQ(run.status, 0) << run.err;
        size_t on_main = 0;
        for (const std::string& line : split_lines(read_text_file(log)))
            if (line.rfind("main ", 0) == 0) ++on_main;
        EXPECT_EQ(on_main, 0u) << read_text_file(log);
    }
}

// Running out of descriptors must slow the walk, not turn a good file into an unreadable one. The
// wide tree strains the number of files open at once, the deep one the number of folders.
TEST(BatchModes, TenDescriptorsGiveFewerJobsAndFoldersNeverAFalseVerdict) {
    Folder folder;
    const Bytes valid = build_kvf(KvfFixture{});
    // 3000 files in 30 folders, and a chain 31 folders deep with a file at
    // every level.
    for (int f = 0; f < 30; ++f) {
        const std::string sub = "wide/" + std::to_string(f);
        // Repeated for each of the 30 folders; after the first time it fails because the folder
        // exists, and the result is ignored.
        mkdir(folder.at("wide").c_str(), 0755);
        mkdir(folder.at(sub).c_str(), 0755);
        for (int i = 0; i < 100; ++i) folder.write(sub + "/" + std::to_string(i) + ".kvf", valid);
    }
    std::string deep = "deep";
    // The first level is deep itself and the last has 30 folders named d below it. That is 31
    // levels against 10 descriptors, so keeping a folder open for each level cannot work.
    for (int level = 0; level < 31; ++level) {
        mkdir(folder.at(deep).c_str(), 0755);
        folder.write(deep + "/f.kvf", valid);
        deep += "/d";
    }
    for (const char* jobs : {"1", "8"}) {
        for (const char* tree : {"wide", "deep"}) {
            std::string out;
            EXPECT_EQ(
                run_with_few_descriptors({"--check", "-r", "-j", jobs, folder.at(tree)}, 10, out),
                0)
                << tree << " -j " << jobs;
            const std::vector<std::string> lines = split_lines(out);
            EXPECT_EQ(lines.size(), std::string(tree) == "wide" ? 3000u : 31u);
            for (const std::string& line : lines) {
                // ": valid" is 7 characters long. ASSERT stops at the first wrong line instead of
                // reporting up to 3,000.
                ASSERT_EQ(line.substr(line.size() - 7), ": valid") << line;
            }
        }
    }
}

TEST(BatchModes, ATreeTenThousandFoldersDeepIsWalkedWithFewDescriptorsAtArchiveScale) {
    Folder folder;
    const int depth = 10000;
    // The tree is built relative to an open folder, because the full path grows to some 30,000
    // bytes, far more than a system call accepts as one path.
    int level = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(level, 0);
    const Bytes valid = build_kvf(KvfFixture{});
    for (int i = 0; i < depth; ++i) {
        // True for i = 999, 1999 and so on to 9999, which gives the ten files expected below. The
        // last one lies under 9,999 folders named dd, since it is written before the next folder
        // is made.
        if (i % 1000 == 999) {
            const int file = openat(level, "f.kvf", O_WRONLY | O_CREAT, 0644);
            ASSERT_EQ(write(file, valid.data(), valid.size()), static_cast<ssize_t>(valid.size()));
            close(file);
        }
        ASSERT_EQ(mkdirat(level, "dd", 0755), 0);
        // The inner folder is opened before the outer one is closed, since openat needs the outer;
        // the loop therefore holds two folder descriptors at most.
        const int inner = openat(level, "dd", O_RDONLY | O_DIRECTORY);
        close(level);
        level = inner;
    }
    close(level);
    for (const char* jobs : {"1", "4"}) {
        std::string out;
        EXPECT_EQ(run_with_few_descriptors({"--json", "-j", jobs, "-r", folder.path}, 64, out), 0)
            << "-j " << jobs;
        const std::vector<std::string> lines = split_lines(out);
        ASSERT_EQ(lines.size(), 10u);
        for (const std::string& line : lines) {
            // Parsing with exceptions off gives a discarded value for bad JSON, so the test fails
            // at the ASSERT with its place in the file.
            const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
            ASSERT_FALSE(object.is_discarded());
            EXPECT_EQ(object["verdict"], "valid");
        }
        // Deepest first; 9,999 levels of "/dd" and the name.
        EXPECT_EQ(nlohmann::json::parse(lines[0])["path"].get<std::string>().size(),
                  folder.path.size() + 3 * 9999 + 6);
    }
}

// Even numbers end in .kvf and odd ones in .txt, so half of the 200,000 entries must be reported
// and the rest passed over. The files are empty, which is why the run ends with status 1.
TEST(BatchModes, AFolderOfTwoHundredThousandEntriesIsWalkedInByteOrderAtArchiveScale) {
    Folder folder;
    const int count = 200000;
    mkdir(folder.at("broad").c_str(), 0755);
    const int broad = open(folder.at("broad").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(broad, 0);
    for (int i = 0; i < count; ++i) {
        const std::string name = std::to_string(i) + (i % 2 == 0 ? ".kvf" : ".txt");
        // Creating the file is enough; it is closed at once and keeps a length of 0.
        close(openat(broad, name.c_str(), O_WRONLY | O_CREAT, 0644));
    }
    close(broad);
    std::string out;
    EXPECT_EQ(run_with_few_descriptors({"--check", "-r", "-j", "4", folder.at("broad")}, 64, out),
              1);
    const std::vector<std::string> lines = split_lines(out);
    ASSERT_EQ(lines.size(), size_t{count / 2});
    // The lines share the folder's path, so their order is that of the names. In byte order the
    // dot comes before the digits: 10.kvf, 100.kvf, then 1000.kvf, and 2.kvf only after everything
    // that starts with 1.
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    EXPECT_EQ(lines[0], folder.at("broad/0.kvf") +
                            ": not-kvf: the file is 0 bytes long, shorter than "
                            "the 18-byte header");
}

} // namespace
