// A process that dies of a fatal signal still leaves every line it traced
// in its trace file, also the lines still waiting in the trace buffer.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "emu_host.h"
#include "emu_test_hooks.h"
#include "run_program.h"

namespace {

constexpr uint16_t base = 0x220;

// Port accesses and 40 window copies of 2 KB (over 160 KB of lines, so the
// buffer fills several times and ends part full).
void trace_accesses() {
    emu_out_byte(base + 0x802, 1);
    emu_out_word(base + 0xC00, 0x1234);
    uint8_t row[2048];
    for (int copy = 0; copy < 40; ++copy) {
        for (size_t i = 0; i < sizeof row; ++i) {
            row[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(copy));
        }
        emu_window_write(0xA000, static_cast<uint16_t>(copy * 16), row, sizeof row);
    }
    emu_in_byte(base + 0xC00);
    emu_in_word(base + 0x800);
}

// The lines the same accesses give, from the in-memory trace of a fresh board.
std::string expected_trace() {
    std::string lines;
    emu_setup("32", base, 0xA000);
    emu_trace_to_string(&lines);
    trace_accesses();
    emu_trace_to_string(nullptr);
    return lines;
}

// Runs in the death test's child.  The signal starts at its default
// action, as the suite may have been started with it ignored (nohup, a
// background job), which the trace's handler would keep.
void trace_then_die(const std::string& path, int signal_number) {
    std::signal(signal_number, SIG_DFL);
    setenv("KALVO_SIM", "32", 1);
    setenv("KALVO_SIM_TRACE", path.c_str(), 1);
    emu_configure_from_environment();
    trace_accesses();
    if (signal_number == SIGABRT) {
        std::abort();
    }
    std::raise(signal_number);
}

struct FatalSignalCase {
    const char* name;
    int signal_number;
};

const FatalSignalCase fatal_signal_cases[] = {
    {"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS},   {"SIGILL", SIGILL},
    {"SIGFPE", SIGFPE},   {"SIGABRT", SIGABRT}, {"SIGTERM", SIGTERM},
    {"SIGINT", SIGINT},   {"SIGHUP", SIGHUP},   {"SIGQUIT", SIGQUIT},
};

TEST(EmulatedBoardDeathTest, ProcessKilledByAFatalSignalLeavesEveryTracedLine) {
    std::string expected = expected_trace();
    ASSERT_GT(expected.size(), 160000u);
    // A folder of its own, so that runs of the suite side by side (the
    // normal and the sanitizer build) never share the trace file.
    const std::string folder = make_temp_dir();
    for (const FatalSignalCase& c : fatal_signal_cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/crash_trace.txt";
        std::remove(path.c_str());
        // Under a sanitizer its own handler may end the child with a status
        // instead of the signal; either way the child dies.
        EXPECT_DEATH(trace_then_die(path, c.signal_number), "");
        EXPECT_TRUE(read_text_file(path) == expected)
            << read_text_file(path).size() << " bytes traced, " << expected.size() << " expected";
        std::remove(path.c_str());
    }
    remove_tree(folder);
}

} // namespace
