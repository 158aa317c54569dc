// Zoom codes, pan clamps and the port sequences of zoom and pan.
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

// The base 0x220 plus 0xC00. Status reads and control writes share this port, so only inb or outw
// in a captured line tells them apart.
constexpr uint16_t control_port = 0x0E20;

struct ZoomTest : ::testing::Test {
    void start(const char* model, int16_t type) { start_board(model, type); }
};

// Only the low four bits of the request count, and their highest set bit picks the code: 7 gives
// code 2 and factor 4, 16 has low bits 0 and gives code 0, -1 has low bits 15 and gives code 3.
TEST_F(ZoomTest, EveryRequestedZoomMapsToItsCode) {
    struct Case {
        int16_t zoom;
        uint16_t code;
        int16_t factor;
    };
    const Case cases[] = {
        {0, 0, 1},  {1, 0, 1},  {2, 1, 2},  {3, 1, 2},  {4, 2, 4},  {5, 2, 4},  {6, 2, 4},
        {7, 2, 4},  {8, 3, 8},  {9, 3, 8},  {10, 3, 8}, {11, 3, 8}, {12, 3, 8}, {13, 3, 8},
        {14, 3, 8}, {15, 3, 8}, {16, 0, 1}, {-1, 3, 8}, {18, 1, 2}, {-8, 3, 8},
    };
    for (const Case& c : cases) {
        // Each case starts the board again, so that writes[0] below belongs to this case and not
        // to the one before.
        start("16", 16);
        // Bits outside 10-11 survive; a stale zoom code is replaced.
        board_state->control = 0x8C05;
        board_set_zoom(c.zoom, 0, 0);
        const Lines writes = captured_writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes[0], outw(control_port, static_cast<uint16_t>(0x8005 | (c.code << 10))))
            << "zoom " << c.zoom;
        EXPECT_EQ(board_zoom_factor(), c.factor) << "zoom " << c.zoom;
    }
}

// All four scripted status bytes must be read before the write: the first 0 after the two 1s does
// not release it yet.
TEST_F(ZoomTest, ZoomWaitsForTheRetraceBeforeItsFirstWrite) {
    start("16", 16);
    board_state->control = 0x0001;
    const uint8_t script[] = {1, 1, 0, 0};
    emu_script_status(script, sizeof script);
    board_set_zoom(2, 0, 0);
    const Lines lines = captured_lines();
    // Stops the test here if the trace is too short, since lines[4] is indexed below.
    ASSERT_GE(lines.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i], inb(control_port, script[i]));
    }
    EXPECT_EQ(lines[4], outw(control_port, 0x0401));
}

// Only the low two bits of the argument are used, so 7 stores 3. The second call shows that the
// old bits are cleared first: merely or-ing 1 into them would leave 0x8F05.
TEST_F(ZoomTest, CoarsePanReplacesOnlyBitsEightAndNine) {
    start("16", 16);
    board_state->control = 0x8C05;
    board_set_coarse_pan(7);
    board_set_coarse_pan(1);
    EXPECT_EQ(captured_writes(), (Lines{outw(control_port, 0x8F05), outw(control_port, 0x8D05)}));
}

// Pan from a known control copy (zoom code set, coarse pan 3 to be replaced)
// and a known window start in reg_mirror[0].
TEST_F(ZoomTest, PanClampsAndWritesRegisterEightCoarsePanAndVerticalStart) {
    // The expected values follow from x and y halved. With v = display lines / zoom factor,
    // rounded up, and w = 256 / factor, the upper limits are 256 - w and 256 - v, and result is 1
    // when either one cuts. The pan then splits into fine = m0 - (pan_x & 63) and coarse = (pan_x
    // >> 6) & 3, while start = 256 - v - pan_y. For x = 130 at zoom 8, pan_x is 65, so fine is m0
    // - 1 and coarse is 1; v = 25 gives start 231.
    struct Case {
        int16_t lines, code, x, y;
        int16_t pan_x, pan_y, result, fine, coarse, start;
    };
    // Larger than 63, the biggest fine step, so that the expected register value stays positive.
    const int16_t m0 = 90;
    const Case cases[] = {
        // zoom 1: the horizontal pan can only be 0
        {200, 0, 600, 0, 0, 0, 1, m0, 0, 56},
        {200, 0, 0, 0, 0, 0, 0, m0, 0, 56},
        {200, 0, 0, 56, 0, 28, 0, m0, 0, 28},
        {200, 0, 0, 114, 0, 56, 1, m0, 0, 0},
        // zoom 2: only the vertical value is clamped here
        {200, 1, 100, 400, 50, 156, 1, m0 - 50, 0, 0},
        // no lower clamp: -5 keeps 59 for the fine and 3 for the coarse pan
        {200, 1, -10, 0, -5, 0, 0, m0 - 59, 3, 156},
        {200, 1, -11, 0, -6, 0, 0, m0 - 58, 3, 156},
        // the halving rounds down, also for odd and negative values
        {200, 1, 3, -7, 1, -4, 0, m0 - 1, 0, 160},
        // exactly at the limits: no clamp
        {200, 1, 256, 312, 128, 156, 0, m0, 2, 0},
        {200, 1, 258, 0, 128, 0, 1, m0, 2, 156},
        // zoom 4 with 241 lines: v = 61, w = 64
        {241, 2, 400, 0, 192, 0, 1, m0, 3, 195},
        // zoom 8: v = 25, w = 32
        {200, 3, 500, 500, 224, 231, 1, m0 - 32, 3, 0},
        {200, 3, 130, 0, 65, 0, 0, m0 - 1, 1, 231},
    };
    for (const Case& c : cases) {
        start("16", 16);
        board_state->display_lines = c.lines;
        board_state->reg_mirror[0] = m0;
        board_state->control = static_cast<uint16_t>(0x0301 | (c.code << 10));
        const int16_t result = board_set_pan(c.x, c.y);
        const std::string what =
            std::to_string(c.x) + ", " + std::to_string(c.y) + " at code " + std::to_string(c.code);
        EXPECT_EQ(result, c.result) << what;
        EXPECT_EQ(board_state->pan_x, c.pan_x) << what;
        EXPECT_EQ(board_state->pan_y, c.pan_y) << what;

        Lines want;
        // The order matters: register 8 first, then the coarse pan in the control word, then the
        // vertical start.
        uint16_t control = static_cast<uint16_t>(0x0301 | (c.code << 10));
        primary_write_lines(want, control, 8, c.fine);
        control = static_cast<uint16_t>((control & ~0x0300) | (c.coarse << 8));
        want.push_back(outw(control_port, control));
        want.push_back(outb(0x0623, static_cast<uint8_t>(c.start)));
        EXPECT_EQ(captured_writes(), want) << what;
        EXPECT_EQ(board_state->reg_mirror[8], c.fine) << what;
        EXPECT_EQ(board_state->port403, c.start) << what;
    }
}

TEST_F(ZoomTest, ModeEStillSetsTheZoomCodeButIgnoresThePan) {
    start("16", 16);
    board_state->e_mode = 1;
    // Marker values that a pan of 40, 40 would overwrite.
    board_state->pan_x = 7;
    board_state->pan_y = 9;
    board_state->control = 0x0041;
    const int16_t reg8 = board_state->reg_mirror[8];
    const int16_t port403 = board_state->port403;
    EXPECT_EQ(board_set_zoom(2, 40, 40), 1);
    EXPECT_EQ(captured_writes(), (Lines{outw(control_port, 0x0441)}));
    EXPECT_EQ(board_state->pan_x, 7);
    EXPECT_EQ(board_state->pan_y, 9);
    EXPECT_EQ(board_state->reg_mirror[8], reg8);
    EXPECT_EQ(board_state->port403, port403);

    // The trace is emptied so that the last check covers the pan call alone; it looks at reads
    // too, so not even a retrace wait may happen.
    clear_trace();
    EXPECT_EQ(board_set_pan(0, 0), 1);
    EXPECT_TRUE(captured_lines().empty());
}

TEST_F(ZoomTest, ZoomReturnsThePanResult) {
    start("16", 16);
    EXPECT_EQ(board_set_zoom(2, 0, 0), 0);
    // 400 halves to 200, which is cut to 156, the limit for 200 lines at zoom 2.
    EXPECT_EQ(board_set_zoom(2, 0, 400), 1);
    EXPECT_EQ(board_state->pan_y, 156);
}

// The result stays 0 because it reports clamping, not the timeout. With pan 0 at zoom 1, register
// 8 takes reg_mirror[0] unchanged and the start is 256 - 200 = 56.
TEST_F(ZoomTest, PanWritesEvenWhenTheRetraceWaitTimesOut) {
    start("none", 16);
    board_state->control = 0x0001;
    board_state->reg_mirror[0] = 85;
    EXPECT_EQ(board_set_pan(0, 0), 0);
    Lines want;
    uint16_t control = 0x0001;
    primary_write_lines(want, control, 8, 85);
    want.push_back(outw(control_port, control));
    want.push_back(outb(0x0623, 56));
    EXPECT_EQ(captured_writes(), want);
}

} // namespace
