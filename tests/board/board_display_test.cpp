// Display windows, interlace, colour value, mode E and the retrace wait,
// checked as exact port sequences against the emulated board.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "board_internal.h"
#include "emu_host.h"
#include "emu_test_hooks.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

// A board of the given model at 0x220 / 0xA000, brought up by board_init
// with the given type, then the trace restarted with the control copy at
// 0x0001 so that each test sees only its own accesses.
struct DisplayTest : ::testing::Test {
    // The environment is settled before board_init runs, so that variables from the shell that
    // starts the tests cannot change the outcome.
    void start(const char* model, int16_t type, const char* kalvo_plus = nullptr) {
        unsetenv("KALVO");
        unsetenv("KALVOSET");
        if (kalvo_plus) {
            setenv("KALVO+", kalvo_plus, 1);
        } else {
            unsetenv("KALVO+");
        }
        capture_fresh_board(model);
        board_init(type);
        board_state->control = 0x0001;
        clear_trace();
    }
    // Of the three variables start can set only this one, and it is removed even after a failed
    // assertion, so that it does not reach a later test.
    void TearDown() override { unsetenv("KALVO+"); }
};

// One register write is four port writes: control with bit 6 clear, the register number, control
// with bit 6 set, the value's low byte. Bit 7 of the second control word carries the value's bit
// 8, so 261 (0x105) goes out as 0x00c1 and 05. The next select clears bit 6 alone, which is why
// register 10 is selected with 0x0081.
TEST_F(DisplayTest, VerticalWindowClampsEachEdgeAndWritesTheCopies) {
    start("16", 16);
    board_set_v_window(10, 300);
    EXPECT_EQ(captured_writes(), (Lines{
                                     "outw 0e20 0001",
                                     "outb 0621 02",
                                     "outw 0e20 0041",
                                     "outb 0621 14",
                                     "outw 0e20 0001",
                                     "outb 0621 03",
                                     "outw 0e20 00c1",
                                     "outb 0621 05",
                                     "outw 0e20 0081",
                                     "outb 0621 0a",
                                     "outw 0e20 0041",
                                     "outb 0621 14",
                                     "outw 0e20 0001",
                                     "outb 0621 0b",
                                     "outw 0e20 00c1",
                                     "outb 0621 05",
                                 }));
    EXPECT_EQ(board_state->reg_mirror[2], 20);
    EXPECT_EQ(board_state->reg_mirror[3], 261);
    EXPECT_EQ(board_state->reg_mirror[10], 20);
    EXPECT_EQ(board_state->reg_mirror[11], 261);
}

// The first line is only raised to 20 and the last only lowered to 261; neither is compared with
// the other. So 250, 100 stays reversed, -5, -5 becomes 20, -5, and 300, 300 becomes 300, 261.
TEST_F(DisplayTest, VerticalWindowIsNeitherClampedInsideTheRangeNorReordered) {
    struct Case {
        int16_t first, last, want_first, want_last;
    };
    const Case cases[] = {
        {250, 100, 250, 100}, {20, 261, 20, 261},   {19, 262, 20, 261},
        {-5, -5, 20, -5},     {300, 300, 300, 261},
    };
    for (const Case& c : cases) {
        start("16", 16);
        board_set_v_window(c.first, c.last);
        Lines want;
        // This follows the board's control word from one register write to the next, since the
        // ninth bit of one value is still there when the next register is selected.
        uint16_t control = 0x0001;
        primary_write_lines(want, control, 2, c.want_first);
        primary_write_lines(want, control, 3, c.want_last);
        primary_write_lines(want, control, 10, c.want_first);
        primary_write_lines(want, control, 11, c.want_last);
        EXPECT_EQ(captured_writes(), want) << c.first << ", " << c.last;
    }
}

// Unlike the vertical window, whose copies hold both edges, registers 8 and 9 both get the start;
// 331 goes to register 1 alone.
TEST_F(DisplayTest, HorizontalWindowWritesStartToRegistersEightAndNine) {
    start("16", 16);
    board_set_h_window(75, 331);
    Lines want;
    uint16_t control = 0x0001;
    primary_write_lines(want, control, 0, 75);
    primary_write_lines(want, control, 1, 331);
    primary_write_lines(want, control, 8, 75);
    primary_write_lines(want, control, 9, 75);
    EXPECT_EQ(captured_writes(), want);
}

// 6 is cut to its low two bits, 2, and written to register 20 (0x14). Control bit 2 is still set
// during that write (0x0045) and is cleared by a last control write of its own (0x0041).
TEST_F(DisplayTest, InterlaceKeepsTwoBitsAndClearsControlBitTwo) {
    start("16", 16);
    board_state->control = 0x0005;
    board_set_interlace(6);
    EXPECT_EQ(board_state->interlace, 2);
    EXPECT_EQ(captured_writes(), (Lines{
                                     "outw 0e20 0005",
                                     "outb 0621 14",
                                     "outw 0e20 0045",
                                     "outb 0621 02",
                                     "outw 0e20 0041",
                                 }));
    EXPECT_EQ(board_state->control, 0x0041);
}

// The low word goes to 0x0220 and the high word to 0x0222, while port_image holds the same value
// lowest byte first. Mirror entries 224 to 227 repeat those bytes on a plus model and stay 0 on
// the other.
TEST_F(DisplayTest, ColourValueGoesToBothWordPortsAndTheImages) {
    for (const char* model : {"16", "16+"}) {
        start(model, 16, "C1024");
        const uint32_t value = 0x12345678;
        board_set_colour_value(&value);
        EXPECT_EQ(captured_writes(), (Lines{"outw 0220 5678", "outw 0222 1234"})) << model;
        EXPECT_EQ(board_state->colour, value);
        const uint8_t bytes[4] = {0x78, 0x56, 0x34, 0x12};
        const bool plus = board_state->plus_model != 0;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(board_state->port_image[i], bytes[i]);
            EXPECT_EQ(board_state->reg_mirror[224 + i], plus ? bytes[i] : 0) << model;
        }
    }
}

// Mode E on, then off: the board holds 0 meanwhile, the field keeps the
// value, and the standard mode writes it back.
TEST_F(DisplayTest, ModeEOnAndOffKeepsTheColourAndRewritesIt) {
    start("16", 16);
    board_state->x_adjust = -4;
    const uint32_t value = 0xCAFE0042;
    board_set_colour_value(&value);
    clear_trace();

    board_set_mode_e(1);
    Lines want;
    uint16_t control = 0x0001;
    primary_write_lines(want, control, 0, 64);
    primary_write_lines(want, control, 1, 363);
    primary_write_lines(want, control, 4, 363);
    primary_write_lines(want, control, 5, 17);
    // Both colour words go out as zero and port_image follows the board, but board_state->colour
    // keeps the value; that is what turning the mode off sends again.
    want.push_back("outw 0220 0000");
    want.push_back("outw 0222 0000");
    EXPECT_EQ(captured_writes(), want);
    // Turning the mode on reads 0x0A22 once, and turning it off reads 0x0A20. The reads are
    // checked apart because captured_writes holds just the out lines.
    EXPECT_EQ(lines_starting(captured_lines(), "in"), (Lines{"inb 0a22 ff"}));
    EXPECT_EQ(board_state->e_mode, 1);
    EXPECT_EQ(board_state->colour, value);
    EXPECT_EQ(board_state->port_image[0], 0);

    clear_trace();
    board_set_mode_e(0);
    // `want` starts over but `control` does not: clearing the trace leaves the board's control
    // word as the first half left it.
    want.clear();
    primary_write_lines(want, control, 0, 81);
    primary_write_lines(want, control, 1, 337);
    primary_write_lines(want, control, 8, 81);
    primary_write_lines(want, control, 9, 81);
    primary_write_lines(want, control, 4, 352);
    primary_write_lines(want, control, 5, 1);
    want.push_back("outw 0220 0042");
    want.push_back("outw 0222 cafe");
    EXPECT_EQ(captured_writes(), want);
    EXPECT_EQ(lines_starting(captured_lines(), "in"), (Lines{"inb 0a20 00"}));
    EXPECT_EQ(board_state->e_mode, 0);
    EXPECT_EQ(board_state->colour, value);
    EXPECT_EQ(board_state->port_image[3], 0xCA);
}

// The bit works the other way round: it is clear while mode E is on and set in the standard mode.
// The first call therefore leaves 0x32 as it is, and turning the mode off gives 0x3A. The mode
// byte is the last write of each switch.
TEST_F(DisplayTest, ModeETogglesBitThreeOfTheC8ModeByte) {
    start("c8", -8);
    c8_state->mode = 0x32;
    board_set_mode_e(1);
    EXPECT_EQ(captured_writes().back(), "outb 0620 32");
    EXPECT_EQ(c8_state->mode, 0x32);
    board_set_mode_e(0);
    EXPECT_EQ(captured_writes().back(), "outb 0620 3a");
    EXPECT_EQ(c8_state->mode, 0x3A);
    board_set_mode_e(1);
    EXPECT_EQ(captured_writes().back(), "outb 0620 32");
}

TEST_F(DisplayTest, StableReadNeedsTwoEqualSuccessiveBytes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> script;
        uint16_t result;
        size_t reads;
    };
    // 21 bytes that alternate from 0x22 to 0x22, so no two neighbours are equal within the 21
    // reads allowed.
    std::vector<uint8_t> unsettled;
    for (int i = 0; i < 21; ++i) {
        unsettled.push_back(i % 2 ? 0x11 : 0x22);
    }
    std::vector<uint8_t> settles_last = unsettled;
    // Repeats byte 20 as byte 21, so the read settles at the last chance, on 0x11.
    settles_last.back() = settles_last[19];
    // A settled byte comes back with a zero high byte, while a read that never settles gives its
    // last byte in both halves, 0x2222, so a caller can tell them apart unless that byte is zero.
    const Case cases[] = {
        {"equal at once", {0x07, 0x07}, 0x0007, 2},
        {"equal after a change", {0x01, 0x00, 0x00}, 0x0000, 3},
        {"equal on the last allowed read", settles_last, 0x0011, 21},
        {"never settles", unsettled, 0x2222, 21},
    };
    for (const Case& c : cases) {
        start("16", 16);
        emu_script_status(c.script.data(), c.script.size());
        EXPECT_EQ(board_read_port_stable(0x0E20), c.result) << c.what;
        EXPECT_EQ(lines_starting(captured_lines(), "in").size(), c.reads) << c.what;
    }
}

// Status scripts in stable pairs: each value read twice in a row.
std::vector<uint8_t> pairs(std::initializer_list<std::pair<uint8_t, size_t>> runs) {
    // Two equal bytes satisfy one stable read, so a run's count is its number of stable reads:
    // {{0, 3}, {1, 2}} becomes six 0 bytes and four 1 bytes.
    std::vector<uint8_t> script;
    for (const auto& run : runs) {
        for (size_t i = 0; i < run.second; ++i) {
            script.push_back(run.first);
            script.push_back(run.first);
        }
    }
    return script;
}

TEST_F(DisplayTest, RetraceWaitEndsAtTheChangeFromNonZeroToZero) {
    // One settled busy value gets the wait into phase 2, and the 21 bytes after it never settle: 2
    // + 21 = 23 reads.
    std::vector<uint8_t> unsettled_high = pairs({{0x01, 1}});
    for (int i = 0; i < 21; ++i) {
        unsettled_high.push_back(i % 2 ? 0x81 : 0x80);
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> script;
        int16_t result;
        size_t reads;
    };
    // Phase 1 waits for a non-zero status and phase 2 for the zero after it. `reads` is twice the
    // number of stable reads: 3 + 2 + 1 = 6 gives 12. The phases draw on one budget, so 10001
    // zeros and 10000 busy values still leave room for the final zero (20002 stable reads), but
    // one more busy value takes its place and the wait returns -1.
    const Case cases[] = {
        {"zero, then busy, then retrace", pairs({{0, 3}, {1, 2}, {0, 1}}), 0, 12},
        {"busy at the first read skips phase 1", pairs({{1, 1}, {0, 1}}), 0, 4},
        {"change when the counter is 1", pairs({{1, 20000}, {0, 1}}), 0, 40002},
        {"busy for the whole budget", pairs({{1, 20001}, {0, 1}}), -1, 40002},
        {"phase 1 uses the budget up", pairs({{0, 20001}, {1, 1}}), -1, 40002},
        {"budget shared across phases", pairs({{0, 10001}, {1, 10001}, {0, 1}}), -1, 40004},
        {"just inside the shared budget", pairs({{0, 10001}, {1, 10000}, {0, 1}}), 0, 40004},
        {"unsettled 0x8080 ends phase 2", unsettled_high, 0, 23},
    };
    for (const Case& c : cases) {
        start("16", 16);
        emu_script_status(c.script.data(), c.script.size());
        EXPECT_EQ(board_wait_retrace(), c.result) << c.what;
        EXPECT_EQ(lines_starting(captured_lines(), "in").size(), c.reads) << c.what;
        // Waiting must only read; a write here would disturb the control word that other calls
        // build on.
        EXPECT_TRUE(captured_writes().empty()) << c.what;
    }
}

// Because 0xff repeats at once, a stable read costs two port reads, and the total is 40002, as for
// a board that stays busy throughout.
TEST_F(DisplayTest, RetraceWaitTimesOutWithoutABoard) {
    start("none", 16);
    EXPECT_EQ(board_wait_retrace(), -1);
    // An absent board reads 0xff: phase 1 is skipped, phase 2 runs out.
    EXPECT_EQ(lines_starting(captured_lines(), "in").size(), 2u + 20000u * 2u);
}

// No script is set, so the status comes from the emulated board itself. The second call may not
// end on the zero that the first one stopped at; it has to see a whole new change.
TEST_F(DisplayTest, RetraceWaitFollowsTheEmulatedRetrace) {
    start("32", 32);
    EXPECT_EQ(board_wait_retrace(), 0);
    EXPECT_EQ(board_wait_retrace(), 0);
}

} // namespace
