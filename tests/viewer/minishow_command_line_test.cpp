// The built minishow's --help and --version, and the lines on standard
// error that say why no board answered or which values a variable takes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "kvf_builder.h"
#include "run_program.h"
#include "trace_capture.h"

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Expected outputs are compared whole, so each one for a run that gets past the options starts
// with this text.
const std::string banner = "minishow 1.0: KVF postage stamp viewer\n";
const std::string no_board = "Minishow: Unable to find or initialize KALVO\n";

// The help, compared whole, as each program's is (tests/*/expected/).
std::string help_text() {
    return read_text_file(std::string(VIEWER_EXPECTED_DIR) + "/minishow-help.txt");
}

// Gives each test its own folder with one small picture, stamp.kvf. The program runs inside that
// folder, so its messages show the bare file name and can be compared without the temporary path.
struct MinishowCommandLine : ::testing::Test {
    std::string folder;
    void SetUp() override {
        folder = make_temp_dir();
        KvfFixture f = extended_fixture();
        f.header.pixel_depth = 8;
        // At a depth of 8 each stamp pixel is one byte, hence four bytes for 2 x 2.
        f.stamp = KvfFixtureStamp{2, 2, {1, 2, 3, 4}};
        write_kvf(folder + "/stamp.kvf", f);
    }
    void TearDown() override { remove_tree(folder); }

    // A run in the folder with a trace, after the board variables of the
    // caller's environment are dropped.
    RunResult run(const std::vector<std::string>& arguments, const Environment& environment,
                  int output_fd = -1) const {
        RunOptions options;
        options.working_directory = folder;
        options.output_fd = output_fd;
        options.environment = {{"KALVO_SIM_TRACE", folder + "/trace"}};
        for (const auto& entry : environment) options.environment.push_back(entry);
        // This changes the test process itself, so the variables stay unset for later runs too.
        // The values a test asks for are held in options and are not affected.
        for (const char* name : {"KALVO", "KALVO+", "KALVOSET", "KALVO_SIM", "KALVO_SIM_PORT",
                                 "KALVO_SIM_SEGMENT", "KALVO_SIM_DISPLAY", "COLUMNS"}) {
            unsetenv(name);
        }
        // Removes the trace of an earlier run, so that traced() and the trace comparisons speak of
        // this run alone. Having none to remove is no error.
        unlink((folder + "/trace").c_str());
        return run_program(MINISHOW_PATH, arguments, options);
    }
    bool traced() const {
        struct stat info {};
        return stat((folder + "/trace").c_str(), &info) == 0;
    }
};

TEST_F(MinishowCommandLine, HelpAndVersionAloneComeBeforeTheBannerAndAnyBoardAccess) {
    const struct {
        std::vector<std::string> arguments;
        std::string out;
        bool board; // the board was started (the trace exists)
    } cases[] = {
        {{"--help"}, help_text(), false},
        {{"--version"}, "minishow (kvftools) 1.1\n", false},
        // With another argument, or spelt otherwise, it is a file name.
        {{"--help", "2"}, banner + "Unable to open image file --help\n", true},
        {{"stamp.kvf", "--version"}, banner + "Image File: stamp.kvf\n", true},
        {{"-h"}, banner + "Unable to open image file -h\n", true},
        {{"--HELP"}, banner + "Unable to open image file --HELP\n", true},
        {{"--vers"}, banner + "Unable to open image file --vers\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        const RunResult result = run(c.arguments, {});
        // A file that cannot be opened is reported on standard output and still ends with status
        // 0.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
        // The cases with a missing file expect a trace as well: the board is started before the
        // file is opened.
        EXPECT_EQ(traced(), c.board);
    }
}

TEST_F(MinishowCommandLine, HelpThatCannotBeWrittenSaysSoWithStatusOne) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With no reader left, writing to the other end fails with a broken pipe. This has to happen
    // before the program starts, or its text would simply fit into the pipe and the write would
    // succeed.
    close(ends[0]);
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const RunResult result = run({option}, {}, ends[1]);
        // A broken pipe normally kills the writer by SIGPIPE. The program has to outlive the
        // failed write to name the cause and return 1.
        EXPECT_FALSE(result.signalled);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "minishow: cannot write to standard output: Broken pipe\n");
    }
    close(ends[1]);
}

// The advice in the no-board line names only the settings that differ. With the emulated board at
// port 0x240 but already at segment 0xA000, KALVO_SIM_PORT alone is suggested. An unknown model
// gives two lines, first the rejected value and then its consequence, whereas an unknown preview
// value costs one line and the picture is still drawn.
TEST_F(MinishowCommandLine, AMissingBoardOrAnUnknownValueIsExplainedOnStandardError) {
    const struct {
        const char* what;
        Environment environment;
        std::string out;
        std::string err;
    } cases[] = {
        {"KALVO moves the driver away from the emulated board",
         {{"KALVO", "245"}},
         banner + no_board,
         "minishow: no board answered at port 0x280, window segment 0xD000 (from KALVO); the "
         "emulated board is at port 0x220, window segment 0xA000: set KALVO_SIM_PORT=280 and "
         "KALVO_SIM_SEGMENT=D000 to move it there\n"},
        {"the emulated board's ports elsewhere",
         {{"KALVO_SIM_PORT", "240"}, {"KALVO_SIM_SEGMENT", "A000"}},
         banner + no_board,
         "minishow: no board answered at port 0x220, window segment 0xA000 (the defaults, KALVO "
         "is not set); the emulated board is at port 0x240, window segment 0xA000: set "
         "KALVO_SIM_PORT=220 to move it there\n"},
        {"no board emulated",
         {{"KALVO_SIM", "none"}},
         banner + no_board,
         "minishow: no board answered at port 0x220, window segment 0xA000 (the defaults, KALVO "
         "is not set); no board is emulated (KALVO_SIM)\n"},
        {"an unknown model",
         {{"KALVO_SIM", "64"}},
         banner + no_board,
         "minishow: KALVO_SIM: unknown board model \"64\"; use 8, c8, 16, 24 or 32, each optionally "
         "followed by +, or none; no board is emulated\n"
         "minishow: no board answered at port 0x220, window segment 0xA000 (the defaults, KALVO "
         "is not set); no board is emulated (KALVO_SIM)\n"},
        {"an unknown preview",
         {{"KALVO_SIM_DISPLAY", "Term"}},
         banner + "Image File: stamp.kvf\n",
         "minishow: KALVO_SIM_DISPLAY: unknown value \"Term\"; use \"term\" for the picture on standard "
         "error, or leave it unset\n"},
        {"an empty preview", {{"KALVO_SIM_DISPLAY", ""}}, banner + "Image File: stamp.kvf\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result = run({"stamp.kvf"}, c.environment);
        // Finding no board is not a failing status either; only the text tells the cases apart.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(MinishowCommandLine, ModelLettersAreReadInEitherCase) {
    const std::pair<const char*, const char*> spellings[] = {
        {"c8", "C8"}, {"c8+", "C8+"}, {"none", "NONE"}, {"none", "None"}};
    for (const auto& [model, spelt] : spellings) {
        SCOPED_TRACE(spelt);
        const RunResult expected = run({"stamp.kvf", "2"}, {{"KALVO_SIM", model}});
        // Has to be read before the second run, which deletes the trace and writes its own.
        const std::string expected_writes = trace_write_lines(read_text_file(folder + "/trace"));
        const RunResult result = run({"stamp.kvf", "2"}, {{"KALVO_SIM", spelt}});
        EXPECT_EQ(result.out, expected.out);
        EXPECT_EQ(result.err, expected.err);
        EXPECT_EQ(trace_write_lines(read_text_file(folder + "/trace")), expected_writes);
    }
    // The C8 board is found by probing and draws the stamp.
    const RunResult c8 = run({"stamp.kvf"}, {{"KALVO_SIM", "C8"}});
    // The comparisons above would also hold if both spellings were refused in the same way. This
    // one shows that the model is really accepted.
    EXPECT_EQ(c8.out, banner + "Image File: stamp.kvf\n");
}

// With standard error on a terminal and no way of showing the board
// chosen, one line says how to see it; standard output and the board's
// accesses are those of a run without the terminal, and a display chosen,
// or standard error that is no terminal, gets no such line.
TEST_F(MinishowCommandLine, APersonAtATerminalIsToldOnceHowToSeeTheBoard) {
    // Ends in a carriage return and a line feed because the terminal set up below turns each
    // newline into the pair.
    const std::string hint =
        "minishow: the board is emulated; to see it, set KALVO_SIM_DISPLAY=term or "
        "KALVO_SIM_SNAPSHOT=FILE.png\r\n";
    // Runs the program with standard error alone on a pseudo-terminal and collects in shown what
    // appears there. Standard output is not put on the terminal, so it can be compared with that
    // of an ordinary run.
    auto on_terminal = [&](const Environment& environment, std::string& shown) {
        int master = -1, slave = -1;
        termios raw{};
        cfmakeraw(&raw);
        // Raw mode switches off output processing; turning these two flags back on fixes the
        // newline translation instead of leaving it to the system's defaults.
        raw.c_oflag |= OPOST | ONLCR;
        if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return RunResult{};
        RunOptions options;
        options.working_directory = folder;
        options.error_fd = slave;
        options.environment = {{"KALVO_SIM_TRACE", folder + "/trace"}};
        for (const auto& entry : environment) options.environment.push_back(entry);
        const RunResult result = run_program(MINISHOW_PATH, {"stamp.kvf", "2"}, options);
        close(slave);
        // The program has ended, so all its output is waiting already. Without blocking, the loop
        // below empties the terminal and stops at the first read that returns nothing or fails,
        // rather than waiting for more.
        fcntl(master, F_SETFL, O_NONBLOCK);
        char buffer[65536];
        ssize_t n;
        while ((n = read(master, buffer, sizeof buffer)) > 0) {
            shown.append(buffer, static_cast<size_t>(n));
        }
        close(master);
        return result;
    };
    // The reference run comes first also because run() clears the board variables from this
    // process, which on_terminal does not do itself.
    const RunResult plain = run({"stamp.kvf", "2"}, {});
    const std::string plain_trace = read_text_file(folder + "/trace");
    // Shows that the hint is absent when standard error is no terminal.
    ASSERT_EQ(plain.err, "");
    std::string shown;
    const RunResult told = on_terminal({}, shown);
    EXPECT_EQ(told.status, 0);
    EXPECT_EQ(told.out, plain.out);
    EXPECT_EQ(shown, hint);
    // Compared as a plain truth value, so a mismatch does not print two whole traces.
    EXPECT_TRUE(read_text_file(folder + "/trace") == plain_trace);
    // A snapshot chosen: no hint.
    shown.clear();
    on_terminal({{"KALVO_SIM_SNAPSHOT", folder + "/shot.png"}}, shown);
    EXPECT_EQ(shown, "");
    // No board emulated: nothing to see.
    shown.clear();
    on_terminal({{"KALVO_SIM", "none"}}, shown);
    // Searches for the hint instead of expecting silence, because a run without a board explains
    // that on standard error.
    EXPECT_EQ(shown.find("minishow: the board is emulated"), std::string::npos);
}

} // namespace
