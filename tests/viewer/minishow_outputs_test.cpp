// The files the emulated board writes for minishow (trace, dump, snapshot):
// what each kind of name gets, and every failed write named in one line
// while standard output and the exit status stay as they are.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

const std::string sample = std::string(SAMPLES_DIR) + "/extended.kvf";

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Output {
    const char* variable;
    const char* incomplete;  // after a failed write
    const char* not_written; // when the name cannot be opened
};

const Output outputs[] = {
    {"KALVO_SIM_TRACE", "the trace is incomplete", "no trace is written"},
    {"KALVO_SIM_DUMP", "the dump is incomplete", "no dump is written"},
    {"KALVO_SIM_SNAPSHOT", "no snapshot is written", "no snapshot is written"},
};

class MinishowOutputs : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_dir(); }
    void TearDown() override { remove_tree(folder); }

    RunResult run(const char* variable, const std::string& name,
                  RunOptions options = RunOptions()) {
        options.environment.emplace_back("KALVO_SIM", "32");
        options.environment.emplace_back(variable, path(name));
        return run_program(MINISHOW_PATH, {sample, "2"}, options);
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }

    // What the variable's file holds after a run to a fresh name.
    std::string reference(const char* variable) {
        const RunResult result = run(variable, "reference");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const std::string bytes = read_text_file(path("reference"));
        unlink(path("reference").c_str());
        return bytes;
    }

    std::string folder;
};

struct NameCase {
    const char* name;
    std::function<void(const std::string& folder)> make; // what is at "out"
    std::string cause;                                   // "" when the run writes the file
    bool failed_write; // the cause comes from a write, not the open
    std::string kind_after;
    bool needs_devices;
};

TEST_F(MinishowOutputs, EachKindOfNameIsWrittenFollowedOrRefusedWithOneLine) {
    const RunResult plain = run_program(MINISHOW_PATH, {sample, "2"}, [] {
        RunOptions options;
        options.environment = {{"KALVO_SIM", "32"}};
        return options;
    }());
    ASSERT_EQ(plain.status, 0);
    const NameCase cases[] = {
        {"regular file", [](const std::string& f) { write_text(f + "/out", "old"); }, "", false,
         "file", false},
        {"symbolic link to a regular file",
         [](const std::string& f) {
             write_text(f + "/target", "old");
             symlink("target", (f + "/out").c_str());
         },
         "", false, "link to target", false},
        {"dangling link", [](const std::string& f) { symlink("missing", (f + "/out").c_str()); },
         "a dangling symbolic link, not written through", false, "link to missing", false},
        {"folder", [](const std::string& f) { mkdir((f + "/out").c_str(), 0755); },
         "Is a directory", false, "folder", false},
        {"null device",
         [](const std::string& f) { mknod((f + "/out").c_str(), S_IFCHR | 0666, makedev(1, 3)); },
         "", false, "char 1,3", true},
        {"full device",
         [](const std::string& f) { mknod((f + "/out").c_str(), S_IFCHR | 0666, makedev(1, 7)); },
         "No space left on device", true, "char 1,7", true},
    };
    for (const Output& output : outputs) {
        SCOPED_TRACE(output.variable);
        const std::string expected = reference(output.variable);
        ASSERT_GT(expected.size(), 100u);
        for (const NameCase& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.needs_devices && geteuid() != 0) continue;
            remove_tree(path("out"));
            unlink(path("out").c_str());
            unlink(path("target").c_str());
            c.make(folder);
            const RunResult result = run(output.variable, "out");
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, plain.out);
            const std::string line =
                c.cause.empty()
                    ? ""
                    : "minishow: " + std::string(output.variable) + "=" + path("out") + ": " +
                          c.cause + "; " +
                          (c.failed_write ? output.incomplete : output.not_written) + "\n";
            EXPECT_EQ(result.err, line);
            EXPECT_EQ(file_kind(path("out")), c.kind_after);
            const std::string written = c.kind_after == "link to target" ? "target" : "out";
            if (c.cause.empty() && file_kind(path(written)) == "file") {
                EXPECT_TRUE(read_text_file(path(written)) == expected);
            }
            EXPECT_FALSE(file_exists(path("missing")));
            EXPECT_EQ(folder_listing(folder).find(".minishow-"), std::string::npos);
        }
    }
}

// Runs minishow with SIGXFSZ ignored, so that a file-size limit gives
// failed writes (EFBIG) whether or not the program ignores it itself.
RunResult run_under_file_size_limit(const Environment& environment, long long limit) {
    RunOptions options;
    options.environment = environment;
    options.file_size_limit = limit;
    return run_program(
        "/bin/sh", {"-c", "trap '' XFSZ; exec \"$0\" \"$@\"", MINISHOW_PATH, sample, "2"}, options);
}

TEST_F(MinishowOutputs, AFailedSnapshotLeavesTheOldOneWholeUnderAFileSizeLimit) {
    const std::string expected = reference("KALVO_SIM_SNAPSHOT");
    ASSERT_GT(expected.size(), 2048u);
    write_text(path("shot.png"), "old");
    chmod(path("shot.png").c_str(), 0640);
    const RunResult result = run_under_file_size_limit(
        {{"KALVO_SIM", "32"}, {"KALVO_SIM_SNAPSHOT", path("shot.png")}}, 2048);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "minishow: KALVO_SIM_SNAPSHOT=" + path("shot.png") +
                              ": File too large; no snapshot is written\n");
    EXPECT_TRUE(read_text_file(path("shot.png")) == "old")
        << read_text_file(path("shot.png")).size() << " bytes";
    EXPECT_EQ(folder_listing(folder), "shot.png\n");

    // Without the limit the snapshot replaces the old file, whose
    // permission bits it keeps.
    const RunResult whole = run("KALVO_SIM_SNAPSHOT", "shot.png");
    EXPECT_EQ(whole.err, "");
    EXPECT_TRUE(read_text_file(path("shot.png")) == expected);
    struct stat status;
    ASSERT_EQ(stat(path("shot.png").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// The trace and the dump are written in place: under the limit they hold
// what was written before the failure (a start of the whole) and no more.
TEST_F(MinishowOutputs, ACutTraceOrDumpIsNamedUnderAFileSizeLimit) {
    for (const Output& output : {outputs[0], outputs[1]}) {
        SCOPED_TRACE(output.variable);
        const std::string expected = reference(output.variable);
        ASSERT_GT(expected.size(), 4096u);
        const RunResult result =
            run_under_file_size_limit({{"KALVO_SIM", "32"}, {output.variable, path("out")}}, 4096);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "minishow: " + std::string(output.variable) + "=" + path("out") +
                                  ": File too large; " + output.incomplete + "\n");
        const std::string written = read_text_file(path("out"));
        EXPECT_EQ(written.size(), 4096u);
        EXPECT_TRUE(expected.compare(0, written.size(), written) == 0);
        unlink(path("out").c_str());
    }
}

} // namespace

namespace {

// The file being shown, reached as each output's name in every way: no
// output replaces it, one line names the refusal, and the run, its
// standard output and its other outputs stay as they were.
TEST(MinishowShownFile, NoOutputReplacesTheFileBeingShownWhateverNameReachesIt) {
    const std::string folder = make_temp_dir();
    const std::string shown = folder + "/shown.kvf";
    const std::string original = read_text_file(sample);
    struct Name {
        const char* what;
        std::function<std::string()> make; // the output's name
    };
    const Name names[] = {
        {"the name itself", [&] { return shown; }},
        {"a hard link",
         [&] {
             link(shown.c_str(), (folder + "/hard").c_str());
             return folder + "/hard";
         }},
        {"a symbolic link",
         [&] {
             symlink("shown.kvf", (folder + "/soft").c_str());
             return folder + "/soft";
         }},
    };
    auto show = [&](const Environment& environment, bool prompt) {
        RunOptions options;
        options.environment = environment;
        options.environment.emplace_back("KALVO_SIM", "32");
        if (prompt) options.input = shown + "\n";
        return run_program(MINISHOW_PATH,
                           prompt ? std::vector<std::string>{} : std::vector<std::string>{shown, "2"},
                           options);
    };
    for (const bool prompt : {false, true}) {
        for (const Output& output : outputs) {
            for (const Name& name : names) {
                SCOPED_TRACE(std::string(output.variable) + " onto " + name.what +
                             (prompt ? ", the name from the prompt" : ""));
                write_text(shown, original);
                const std::string path = name.make();
                // Another output of the run is written as ever.
                const char* other = output.variable == std::string("KALVO_SIM_TRACE")
                                        ? "KALVO_SIM_DUMP"
                                        : "KALVO_SIM_TRACE";
                const RunResult plain = show({{other, folder + "/other"}}, prompt);
                const std::string other_bytes = read_text_file(folder + "/other");
                unlink((folder + "/other").c_str());
                const RunResult result =
                    show({{output.variable, path}, {other, folder + "/other"}}, prompt);
                EXPECT_EQ(result.status, 0);
                EXPECT_EQ(result.out, plain.out);
                EXPECT_EQ(result.err,
                          "minishow: " + std::string(output.variable) + "=" + path +
                              ": is the file being shown\n");
                EXPECT_TRUE(read_text_file(shown) == original);
                EXPECT_TRUE(read_text_file(folder + "/other") == other_bytes);
                EXPECT_GT(other_bytes.size(), 100u);
                for (const char* made : {"/hard", "/soft", "/other"}) {
                    unlink((folder + made).c_str());
                }
                EXPECT_EQ(folder_listing(folder), "shown.kvf\n");
            }
        }
    }
    remove_tree(folder);
}

// The trace of a run whose file comes from the prompt is held until the
// name is known, the old file left as it was; then it is emptied and given
// every line, the held ones first.
TEST(MinishowShownFile, AHeldTraceIsWrittenWholeOnceTheFileIsKnown) {
    const std::string folder = make_temp_dir();
    write_text(folder + "/old-trace", std::string(100000, 'x'));
    RunOptions options;
    options.environment = {{"KALVO_SIM", "32"}, {"KALVO_SIM_TRACE", folder + "/old-trace"}};
    options.input = sample + "\n";
    const RunResult prompted = run_program(MINISHOW_PATH, {}, options);
    EXPECT_EQ(prompted.err, "");
    options.environment[1].second = folder + "/new-trace";
    run_program(MINISHOW_PATH, {}, options);
    const std::string held = read_text_file(folder + "/old-trace");
    EXPECT_GT(held.size(), 1000u);
    EXPECT_TRUE(held == read_text_file(folder + "/new-trace"));
    EXPECT_EQ(held.find('x'), std::string::npos);
    remove_tree(folder);
}

} // namespace
