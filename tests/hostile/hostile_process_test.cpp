// Hostile surroundings of the built programs: standard descriptors closed
// at start (remembered: what was meant for them fails), a file cut while it
// is read, a COLUMNS no terminal can have, an endless answer at the name
// prompt and a reader gone from standard output.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hostile_support.h"
#include "trace_capture.h"

namespace {

class HostileProcess : public ::testing::Test {
protected:
    void SetUp() override {
        runner = runner_in_new_folder();
        KvfFixture f = hostile_extended();
        f.stamp = KvfFixtureStamp{3, 2, {1, 2, 3, 4, 5, 6}};
        write_kvf(at("stamp.kvf"), f);
    }
    void TearDown() override { remove_tree(runner.folder); }

    std::string at(const std::string& name) const { return runner.folder + "/" + name; }

    // Runs `program` in the folder with `options`, whose variables are set
    // after the runner's.
    RunResult run(const char* program, const std::vector<std::string>& arguments,
                  RunOptions options) const {
        options.working_directory = runner.folder;
        options.environment.insert(options.environment.begin(), runner.environment.begin(),
                                   runner.environment.end());
        return run_program(program, arguments, options);
    }

    HostileRun runner;
};

// What a run left behind: its status, the standard output and error that
// were open, and the file it wrote.
struct Outcome {
    int status;
    std::string out;
    std::string err;
    std::string written;
};

// A 2 x 1 colour-mapped file whose second pixel's index is outside its
// map: converted with a warning on standard error and status 0.
KvfFixture index_miss_fixture() {
    KvfFixture f;
    f.header.image_type = 1;
    f.header.color_map_type = 1;
    f.header.color_map_length = 1;
    f.header.color_map_entry_size = 24;
    f.header.width = 2;
    f.header.height = 1;
    f.header.pixel_depth = 8;
    f.color_map = Bytes{1, 2, 3};
    f.pixels = Bytes{0, 9};
    return f;
}

TEST_F(HostileProcess, AClosedStandardDescriptorIsRememberedAndWhatWasMeantForItFails) {
    write_kvf(at("miss.kvf"), index_miss_fixture());
    // Where the output meant for the closed descriptor fails: the line on
    // standard error, "" for standard error itself (the status alone);
    // null where the run acts as with the descriptor on /dev/null (the
    // programs' file and board outputs stay where they were).
    struct Case {
        const char* what;
        const char* program;
        std::vector<std::string> arguments;
        Environment environment;
        const char* written; // the file the run writes, compared afterwards
        const char* fails[3];
    };
    const std::string trace = at("trace");
    const std::string closed_out = "cannot write to standard output: " +
                                   std::string("it was closed when the program started\n");
    const std::string kvfinfo_closed = "kvfinfo: " + closed_out;
    const std::string kvfstamp_closed =
        "kvfstamp: standard output: cannot write the PNG: it was closed when the program started\n";
    const std::string kvfconvert_closed =
        "kvfconvert: standard output: cannot write the PNG: it was closed when the program "
        "started\n";
    const std::string minishow_closed = "minishow: " + closed_out;
    const std::string stdin_closed =
        "kvfstamp: -: cannot read: it was closed when the program started\n";
    const Case cases[] = {
        // The trace file, opened at the first board access, would take the
        // free descriptor and receive the banner or the missing board line;
        // minishow ends with status 0 whatever happens.
        {"minishow",
         MINISHOW_PATH,
         {"stamp.kvf", "2"},
         {{"KALVO_SIM_TRACE", trace}},
         "trace",
         {nullptr, nullptr, nullptr}},
        {"minishow without a board",
         MINISHOW_PATH,
         {"stamp.kvf"},
         {{"KALVO_SIM", "none"}, {"KALVO_SIM_TRACE", trace}},
         "trace",
         {nullptr, nullptr, nullptr}},
        {"minishow prompting",
         MINISHOW_PATH,
         {},
         {{"KALVO_SIM_TRACE", trace}},
         "trace",
         {nullptr, nullptr, nullptr}},
        {"minishow --help", MINISHOW_PATH, {"--help"}, {}, nullptr,
         {nullptr, minishow_closed.c_str(), nullptr}},
        // The file examined would take descriptor 1, whose writes then fail.
        {"kvfinfo --check", KVFINFO_PATH, {"--check", "stamp.kvf"}, {}, nullptr,
         {nullptr, kvfinfo_closed.c_str(), nullptr}},
        {"kvfinfo", KVFINFO_PATH, {"stamp.kvf"}, {}, nullptr,
         {nullptr, kvfinfo_closed.c_str(), nullptr}},
        {"kvfstamp", KVFSTAMP_PATH, {"-o", "-", "stamp.kvf"}, {}, nullptr,
         {nullptr, kvfstamp_closed.c_str(), nullptr}},
        {"kvfstamp beside the file",
         KVFSTAMP_PATH,
         {"stamp.kvf", "missing.kvf"},
         {},
         "stamp-stamp.png",
         {nullptr, nullptr, nullptr}},
        {"kvfstamp from standard input", KVFSTAMP_PATH, {"-o", "in.png", "-"}, {}, nullptr,
         {stdin_closed.c_str(), nullptr, nullptr}},
        {"kvfconvert", KVFCONVERT_PATH, {"-o", "-", "stamp.kvf"}, {}, nullptr,
         {nullptr, kvfconvert_closed.c_str(), nullptr}},
        // Its one message is a warning: status 0 with standard error open.
        {"kvfconvert with a warning", KVFCONVERT_PATH, {"miss.kvf"}, {}, "miss.png",
         {nullptr, nullptr, ""}},
    };
    const int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null_device, 0);
    for (const Case& c : cases) {
        for (int descriptor = 0; descriptor <= 2; ++descriptor) {
            SCOPED_TRACE(std::string(c.what) + ", descriptor " + std::to_string(descriptor));
            auto outcome = [&](bool closed) {
                RunOptions options;
                options.environment = c.environment;
                if (closed) {
                    options.closed = {descriptor};
                } else if (descriptor == 0) {
                    options.input = std::string();
                } else if (descriptor == 1) {
                    options.output_fd = null_device;
                } else {
                    options.error_fd = null_device;
                }
                const RunResult result = run(c.program, c.arguments, options);
                EXPECT_FALSE(result.signalled);
                Outcome o{result.status, result.out, result.err,
                          c.written != nullptr ? read_text_file(at(c.written)) : ""};
                if (c.written != nullptr) unlink(at(c.written).c_str());
                return o;
            };
            const Outcome on_null = outcome(false);
            const Outcome closed = outcome(true);
            const char* fails = c.fails[descriptor];
            if (fails != nullptr) {
                EXPECT_EQ(closed.status, 1);
                EXPECT_EQ(closed.out, "");
                EXPECT_EQ(closed.err, descriptor == 2 ? "" : fails);
                continue;
            }
            EXPECT_EQ(closed.status, on_null.status);
            EXPECT_EQ(closed.out, on_null.out);
            EXPECT_EQ(closed.err, on_null.err);
            EXPECT_EQ(closed.written, on_null.written);
            if (c.written != nullptr) {
                EXPECT_NE(on_null.written, "");
            }
        }
    }
    close(null_device);
}

// A file cut after the scan, as the decoder reads its first row or chunk,
// gives no picture and status 1, never rows of zeros in place of its bytes.
TEST_F(HostileProcess, AFileThatShrinksWhileItIsReadGivesNoPictureAndStatusOne) {
    const struct {
        const char* name;
        uint8_t type, descriptor;
    } files[] = {
        {"cut-rows.kvf", 2, 0x00},
        {"cut-packets.kvf", 10, 0x20},
        {"cut-packets-bottom-up.kvf", 10, 0x00},
    };
    for (const auto& file : files) {
        KvfFixture f;
        f.header.image_type = file.type;
        f.header.width = 512;
        f.header.height = 512;
        f.header.image_descriptor = file.descriptor;
        Bytes pixels(size_t{512} * 512 * 3);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 / 5);
        f.pixels = file.type == 10 ? run_length_packets(pixels, 3) : pixels;
        const Bytes whole = build_kvf(f);
        const struct {
            const char* program;
            std::vector<std::string> arguments;
        } runs[] = {
            {KVFCONVERT_PATH, {"-o", "out.png", file.name}},
            {THUMBNAILER_PATH, {"-s", "64", file.name, "out.png"}},
        };
        for (const auto& r : runs) {
            SCOPED_TRACE(testing::Message() << r.program << " " << file.name);
            write_bytes(at(file.name), whole);
            RunOptions options;
            cut_file_at_read(options, "cut-", 1536, whole.size() / 2);
            const RunResult result = run(r.program, r.arguments, options);
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.err.find("the file shrank while it was read"), std::string::npos)
                << result.err;
            EXPECT_FALSE(file_exists(at("out.png")));
            if (file.type == 2 && r.program == std::string(KVFCONVERT_PATH)) {
                // The top row, read first, lies wholly past the cut.
                EXPECT_EQ(result.err, "kvfconvert: cut-rows.kvf: the file shrank while it was "
                                      "read (at offset 0x000bfa12)\n");
            }
        }
    }
}

// The classic report keeps status 0 on every way out but one: a report
// that cannot be written is one line on standard error and status 1.
TEST_F(HostileProcess, AClassicReportThatCannotBeWrittenIsNamedWithStatusOne) {
    RunOptions options;
    options.output_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(options.output_fd, 0);
    const RunResult full = run(KVFINFO_PATH, {"stamp.kvf"}, options);
    close(options.output_fd);
    EXPECT_FALSE(full.signalled);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err,
              "kvfinfo: cannot write the report to standard output: No space left on device\n");
    // Written, the same report ends with status 0, a missing file too.
    for (const char* name : {"stamp.kvf", "missing.kvf"}) {
        const RunResult written = run(KVFINFO_PATH, {name}, RunOptions());
        EXPECT_EQ(written.status, 0) << name;
        EXPECT_EQ(written.err, "") << name;
        EXPECT_NE(written.out, "") << name;
    }
}

TEST_F(HostileProcess, AColumnCountNoTerminalCanHaveDrawsAsTheWidestTerminal) {
    // The picture is 512 pixels wide: every count from 512 up draws one
    // cell per pixel pair.
    auto preview = [&](const std::string& columns) {
        RunOptions options;
        options.environment = {{"KALVO_SIM_DISPLAY", "term"}, {"COLUMNS", columns}};
        return run(MINISHOW_PATH, {"stamp.kvf"}, options);
    };
    const RunResult reference = preview("512");
    ASSERT_EQ(reference.status, 0);
    ASSERT_NE(reference.err, "");
    for (const char* columns :
         {"65535", "65536", "2147483137", "2147483647", "2147483648", "99999999999999999999999"}) {
        SCOPED_TRACE(columns);
        const RunResult result = preview(columns);
        EXPECT_FALSE(result.signalled);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, reference.out);
        EXPECT_TRUE(result.err == reference.err) << result.err.size() << " bytes on stderr";
    }
}

// The reading end of a pipe that a child process (`pid`) fills with `count`
// bytes of `byte`, then closes; -1 when it cannot be made.
int generator(size_t count, char byte, pid_t& pid) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    pid = fork();
    if (pid == 0) {
        close(ends[0]);
        const std::string block(65536, byte);
        for (size_t left = count; left > 0;) {
            const size_t part = left < block.size() ? left : block.size();
            if (write(ends[1], block.data(), part) != static_cast<ssize_t>(part)) _exit(1);
            left -= part;
        }
        _exit(0);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return -1;
    }
    return ends[0];
}

TEST_F(HostileProcess, AnEndlessAnswerIsLookedUpCutAndTheBoardIsStillRestored) {
    const std::string kept(4096, 'n');
    for (const char* program : {KVFINFO_PATH, MINISHOW_PATH}) {
        const bool minishow = program == std::string(MINISHOW_PATH);
        SCOPED_TRACE(program);
        // The answer from the text, or from the descriptor when >= 0.
        auto answer = [&](const std::string& text, int descriptor) {
            RunOptions options;
            options.input = text;
            options.input_fd = descriptor;
            options.environment = {{"KALVO_SIM_TRACE", at("trace")}};
            const RunResult result = run(program, {}, options);
            if (descriptor >= 0) close(descriptor);
            EXPECT_FALSE(result.signalled);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, (minishow ? minishow_banner : kvfinfo_banner) + name_prompt +
                                      "Unable to open image file " + kept + "\n");
            return result;
        };
        const RunResult cut = answer(kept + "\n", -1);
        const std::string cut_writes = trace_write_lines(read_text_file(at("trace")));
        // 8 MB without a line end: a program that held the whole line would
        // grow by at least that much.
        pid_t writer = -1;
        const int endless = generator(8 << 20, 'n', writer);
        ASSERT_GE(endless, 0);
        const RunResult long_answer = answer("", endless);
        // The reading end is closed: a writer left over ends on EPIPE.
        waitpid(writer, nullptr, 0);
        EXPECT_LT(long_answer.peak_resident_kb, cut.peak_resident_kb + 2048);
        if (minishow) {
            // The same board accesses as for the short answer, board_end's
            // restore last.
            ASSERT_NE(cut_writes, "");
            EXPECT_EQ(trace_write_lines(read_text_file(at("trace"))), cut_writes);
        }
    }
}

TEST_F(HostileProcess, MinishowRestoresTheBoardWhenTheReaderOfItsOutputIsGone) {
    // The prompt flushes standard output while the board is set up.
    auto writes = [&](int output) {
        RunOptions options;
        options.input = std::string("stamp\n");
        options.output_fd = output;
        options.environment = {{"KALVO_SIM_TRACE", at("trace")}};
        const RunResult result = run(MINISHOW_PATH, {}, options);
        EXPECT_FALSE(result.signalled);
        EXPECT_EQ(result.status, 0);
        return trace_write_lines(read_text_file(at("trace")));
    };
    const std::string whole = writes(-1);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const std::string without_reader = writes(ends[1]);
    close(ends[1]);
    EXPECT_NE(whole.find("mwr"), std::string::npos);
    EXPECT_EQ(without_reader, whole);
}

} // namespace
