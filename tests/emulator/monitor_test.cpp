// The monitor: the displayed area decoded from the board's registers, the
// frame-buffer pixel layouts, the picture and the terminal preview.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <memory>
#include <string>

#include "board_internal.h"
#include "emu_host.h"
#include "emu_picture.h"
#include "trace_capture.h"

namespace {

// A board record of its own, in the power-up state, with the window
// registers as board_init leaves them at 200 lines.
std::unique_ptr<EmuDevice> powered_board(int16_t model, bool plus) {
    std::unique_ptr<EmuDevice> board(new EmuDevice());
    EXPECT_TRUE(emu_device_allocate_frame(*board));
    emu_device_reset(*board, model, plus, 0x220, 0xA000);
    // With registers 0 and 8 both at 85 the fine pan is 0. A test that lowers register 8 to 35
    // expects 85 - 35 = 50.
    board->regs[0] = 85;
    board->regs[8] = 85;
    // Register 3 less register 2 is the number of displayed lines, here 240 - 40 = 200.
    board->regs[2] = 40;
    board->regs[3] = 240;
    // The two kinds of board keep the vertical start in different places. At zoom 1 with 200 lines
    // a start of 56 gives bottom unit 256 - 56 - 200 = 0.
    if (plus)
        board->regs[130] = 56;
    else
        board->port403 = 56;
    return board;
}

// Each row sets the registers by hand and expects the view they stand for. The expected bottom
// unit is 256 less the start less the visible lines, which are the displayed lines divided by the
// zoom and rounded up.
TEST(MonitorView, DecodesZoomPanLinesAndStartFromTheRegisters) {
    struct Case {
        const char* what;
        uint16_t control;
        uint16_t reg8;
        uint16_t reg2, reg3;
        uint8_t start;
        EmuView view;
    };
    // Bits 10 and 11 of the control word give the zoom as a power of two, so 0x0C41 means 8. Bits
    // 8 and 9 are the coarse pan in steps of 64: 0x0741 holds 3, and with register 8 at 26 the pan
    // is 3 * 64 + 59 = 251. At zoom 8, 201 lines need 26 visible ones, so the bottom is 256 - 56 -
    // 26 = 174.
    const Case cases[] = {
        {"power-on window", 0x0001, 85, 40, 240, 56, {1, 0, 0, 200, 1}},
        {"zoom 2 at 0, 0", 0x0441, 85, 40, 240, 156, {2, 0, 0, 200, 1}},
        {"zoom 2 panned to 50, 156", 0x0441, 35, 40, 240, 0, {2, 50, 156, 200, 1}},
        {"coarse pan 3, fine 59", 0x0741, 26, 40, 240, 156, {2, 251, 0, 200, 1}},
        {"zoom 8 rounds visible lines up", 0x0C41, 85, 40, 241, 56, {8, 0, 174, 201, 1}},
        {"reversed window shows nothing", 0x0001, 85, 240, 40, 56, {1, 0, 200, 0, 1}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<EmuDevice> board = powered_board(8, false);
        board->control = c.control;
        board->regs[8] = c.reg8;
        board->regs[2] = c.reg2;
        board->regs[3] = c.reg3;
        board->port403 = c.start;
        // The pixel size is left to the next test, so only the zoom, the pan, the bottom and the
        // lines are compared.
        EmuView view = emu_decode_view(*board);
        EXPECT_EQ(view.zoom, c.view.zoom) << c.what;
        EXPECT_EQ(view.pan_unit, c.view.pan_unit) << c.what;
        EXPECT_EQ(view.bottom_unit, c.view.bottom_unit) << c.what;
        EXPECT_EQ(view.lines, c.view.lines) << c.what;
    }
}

// On a plain board the model number alone decides the pixel size. On a plus board register 144 can
// override it: a 32+ holding 0x15 there has 2-byte pixels, though model 32 has 4.
TEST(MonitorView, PixelSizeFollowsTheModelOrThePlusFormatRegister) {
    struct Case {
        int16_t model;
        bool plus;
        uint16_t reg144;
        int bytes;
    };
    const Case cases[] = {
        {8, false, 0, 1},    {emu_model_c8, false, 0, 1}, {16, false, 0, 2},
        {24, false, 0, 4},   {32, false, 0, 4},           {32, true, 0x15, 2},
        {32, true, 0x13, 4}, {16, true, 0x1D, 2},         {32, true, 0, 4},
    };
    for (const Case& c : cases) {
        std::unique_ptr<EmuDevice> board = powered_board(c.model, c.plus);
        board->regs[144] = c.reg144;
        EXPECT_EQ(emu_decode_view(*board).pixel_bytes, c.bytes)
            << c.model << (c.plus ? "+" : "") << " reg144 " << c.reg144;
    }
    // On the plus model the vertical start is register 130, not port +0x403.
    std::unique_ptr<EmuDevice> board = powered_board(16, true);
    // The two starts differ so that a read of the wrong one shows: 156 gives 256 - 156 - 200 =
    // -100, while 99 would give -43. A negative bottom unit is a valid result and is not clamped.
    board->port403 = 99;
    board->regs[130] = 156;
    EXPECT_EQ(emu_decode_view(*board).bottom_unit, -100);
}

TEST(MonitorPixels, DecodesGreyFiveFiveFiveAndBlueGreenRed) {
    std::unique_ptr<EmuDevice> board = powered_board(8, false);
    uint8_t rgb[3];
    // Frame rows are 512 pixels apart, so this is column 7 of row 3. A one-byte pixel is a grey
    // level and is copied to all three channels.
    board->frame[3 * 512 + 7] = 0x5A;
    emu_pixel_rgb(*board, 1, 7, 3, rgb);
    EXPECT_EQ((std::array<uint8_t, 3>{rgb[0], rgb[1], rgb[2]}),
              (std::array<uint8_t, 3>{0x5A, 0x5A, 0x5A}));

    // 0x1234: red 4, green 17, blue 20, widened with their top bits repeated.
    board->frame[2] = 0x34;
    // Two-byte pixels are stored low byte first, and pixel 1 starts at byte 2. Red 4 widens to (4
    // << 3) | (4 >> 2) = 0x21, and green 17 in the same way to 0x8C.
    board->frame[3] = 0x12;
    emu_pixel_rgb(*board, 2, 1, 0, rgb);
    EXPECT_EQ((std::array<uint8_t, 3>{rgb[0], rgb[1], rgb[2]}),
              (std::array<uint8_t, 3>{0x21, 0x8C, 0xA5}));
    // With every colour bit set, a plain shift would stop at 248. Repeating the top bits gives 248
    // + 7 = 255, so full white stays reachable.
    board->frame[2] = 0xFF;
    board->frame[3] = 0x7F;
    emu_pixel_rgb(*board, 2, 1, 0, rgb);
    EXPECT_EQ((std::array<uint8_t, 3>{rgb[0], rgb[1], rgb[2]}),
              (std::array<uint8_t, 3>{255, 255, 255}));

    // Four-byte pixels are blue, green, red, and row 4096 is row 0.
    board->frame[(512 + 2) * 4 + 0] = 0x10;
    board->frame[(512 + 2) * 4 + 1] = 0x20;
    board->frame[(512 + 2) * 4 + 2] = 0x30;
    // Row 4097 wraps to row 1, which is where the bytes above were stored.
    emu_pixel_rgb(*board, 4, 2, 4097, rgb);
    EXPECT_EQ((std::array<uint8_t, 3>{rgb[0], rgb[1], rgb[2]}),
              (std::array<uint8_t, 3>{0x30, 0x20, 0x10}));
}

// Picture rows are stored top first, while the tests count from the bottom as the frame does. In a
// picture 400 high, row 0 from the bottom is stored row 399. Red alone is enough, as these tests
// use grey pixels.
uint8_t picture_red(const EmuPicture& picture, int x, int y_from_bottom) {
    return picture
        .rgb[(static_cast<size_t>(picture.height - 1 - y_from_bottom) * picture.width + x) * 3];
}

TEST(MonitorPicture, PutsTheLowestVisibleRowAtTheBottomAndMagnifiesByTheZoom) {
    std::unique_ptr<EmuDevice> board = powered_board(8, false);
    board->frame[0] = 10;               // pixel (0, 0)
    board->frame[1] = 11;               // pixel (1, 0)
    board->frame[512] = 20;             // pixel (0, 1)
    board->frame[400 * 512 + 100] = 30; // pixel (100, 400)
    EmuPicture picture;
    emu_render_picture(*board, emu_decode_view(*board), picture);
    ASSERT_EQ(picture.width, 512);
    ASSERT_EQ(picture.height, 400);
    EXPECT_EQ(picture_red(picture, 0, 0), 10);
    EXPECT_EQ(picture_red(picture, 1, 0), 11);
    EXPECT_EQ(picture_red(picture, 0, 1), 20);
    EXPECT_EQ(picture_red(picture, 2, 0), 0);

    // The zoom is changed in the decoded view, not in the registers, so the bottom unit stays 0.
    // Decoding zoom 2 with the same start of 56 would move it to 256 - 56 - 100 = 100.
    EmuView zoomed = emu_decode_view(*board);
    zoomed.zoom = 2;
    emu_render_picture(*board, zoomed, picture);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(picture_red(picture, x, y), 10) << x << "," << y;
    // Each frame pixel now covers a 2 x 2 square, so picture column 2 shows frame column 1, and
    // picture row 2 shows frame row 1.
    EXPECT_EQ(picture_red(picture, 2, 0), 11);
    EXPECT_EQ(picture_red(picture, 0, 2), 20);

    // Panned so that frame pixel (100, 400) is the bottom-left one.
    EmuView panned = emu_decode_view(*board);
    // Pan units are two frame pixels each: 50 is column 100 and 200 is row 400.
    panned.pan_unit = 50;
    panned.bottom_unit = 200;
    emu_render_picture(*board, panned, picture);
    EXPECT_EQ(picture_red(picture, 0, 0), 30);
}

// The driver's own pan arithmetic is the reference: whatever it stores as
// pan_x and pan_y, the monitor must find again from the registers alone.
TEST(MonitorPicture, AgreesWithTheDriversPanAfterEveryZoomAndPan) {
    struct Case {
        const char* model;
        int16_t zoom, x, y;
    };
    const Case cases[] = {
        {"8", 1, 0, 0},     {"8", 2, 0, 0},      {"16", 2, 100, 400}, {"16", 2, -10, 0},
        {"32", 4, 300, 90}, {"32", 8, 511, 511}, {"16+", 2, 64, 64},  {"c8", 8, 200, -40},
    };
    for (const Case& c : cases) {
        // The environment is set before the board is initialised, and settings from the caller's
        // shell are cleared so that they cannot change the outcome. KALVO+ must also be cleared
        // for plain models, or the value set for the 16+ row would still hold for the c8 row after
        // it.
        unsetenv("KALVO");
        unsetenv("KALVOSET");
        if (std::strchr(c.model, '+') != nullptr)
            setenv("KALVO+", "C1024R512", 1);
        else
            unsetenv("KALVO+");
        capture_board(c.model);
        board_init(-1);
        board_set_zoom(c.zoom, c.x, c.y);
        EmuView view = emu_decode_view(emu_device());
        EXPECT_EQ(view.zoom, board_zoom_factor()) << c.model << " zoom " << c.zoom;
        // The decoded pan lies in 0 to 255, so the driver's value is compared modulo 256: a pan_x
        // of -5 would match 251.
        EXPECT_EQ(view.pan_unit, board_state->pan_x & 255) << c.model << " zoom " << c.zoom;
        EXPECT_EQ(view.bottom_unit, board_state->pan_y) << c.model << " zoom " << c.zoom;
        EXPECT_EQ(view.lines, board_state->display_lines) << c.model;
        // The driver keeps the pixel size as a shift, so a shift of 2 means 4 bytes.
        EXPECT_EQ(view.pixel_bytes, 1 << board_state->pixel_shift) << c.model;
    }
    // The variable belongs to the whole process and would reach later tests.
    unsetenv("KALVO+");
}

TEST(MonitorTerminal, ShrinksToTheWidthAndDrawsTwoPixelRowsPerLine) {
    // 4 x 4 picture: red top half, blue bottom half; 2 columns give scale 2.
    EmuPicture picture{4, 4, std::vector<uint8_t>(4 * 4 * 3, 0)};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) picture.rgb[(y * 4 + x) * 3 + (y < 2 ? 0 : 2)] = 200;
    picture.rgb[0] = 100; // one darker pixel in the top-left box: mean 175
    char* text = nullptr;
    size_t size = 0;
    // The text pointer and the size are only sure to be current once the stream is flushed or
    // closed, so they are read after fclose. The buffer then belongs to the test, which frees it.
    FILE* out = open_memstream(&text, &size);
    emu_draw_terminal(out, picture, 2);
    std::fclose(out);
    std::string drawn(text, size);
    std::free(text);
    const std::string block = "\xe2\x96\x80";
    // One cell shows two pixel rows: the foreground colour (38;2) carries the upper one and the
    // background (48;2) the lower. The four picture rows at scale 2 therefore become a single text
    // line, with the colours reset before its end.
    EXPECT_EQ(drawn, "\x1b[38;2;175;0;0m\x1b[48;2;0;0;200m" + block +
                         "\x1b[38;2;200;0;0m\x1b[48;2;0;0;200m" + block + "\x1b[0m\n");
}

TEST(MonitorTerminal, WidthComesFromColumnsOrDefaultsToEighty) {
    setenv("COLUMNS", "132", 1);
    EXPECT_EQ(emu_terminal_columns(), 132);
    setenv("COLUMNS", "junk", 1);
    // For text that is no number only a positive width is required, not a fixed one.
    int fallback = emu_terminal_columns();
    EXPECT_GT(fallback, 0);
    // No terminal is wider than 16 bits of columns count.
    for (const char* huge : {"65536", "2147483137", "2147483647", "99999999999999999999"}) {
        // The values run from one past the cap to the largest int and on to a number too big for
        // 64 bits. Each must end at 65535 rather than wrap.
        setenv("COLUMNS", huge, 1);
        EXPECT_EQ(emu_terminal_columns(), 65535) << huge;
    }
    setenv("COLUMNS", "65535", 1);
    EXPECT_EQ(emu_terminal_columns(), 65535);
    unsetenv("COLUMNS");
}

TEST(MonitorTerminal, AnyColumnCountDrawsEachPixelPairOnceAtMost) {
    // Wider than the picture: scale 1, one cell per column, whatever the
    // count (the rounding must not overflow).
    EmuPicture picture{3, 2, std::vector<uint8_t>(3 * 2 * 3, 0)};
    // With a width of 3, rounding up as width + columns - 1 in int would overflow at 2147483647.
    // At every count the picture's 3 columns and 2 rows give three cells on one line.
    for (int columns : {3, 65535, 2147483137, 2147483647}) {
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        emu_draw_terminal(out, picture, columns);
        std::fclose(out);
        std::string drawn(text, size);
        std::free(text);
        std::string cell = "\x1b[38;2;0;0;0m\x1b[48;2;0;0;0m\xe2\x96\x80";
        EXPECT_EQ(drawn, cell + cell + cell + "\x1b[0m\n") << columns;
    }
}

} // namespace
