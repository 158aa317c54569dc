// The emulated board's monitor: which part of the frame buffer is on the
// screen and in what colours, from the registers as the board decoded them.
#include "emu_monitor.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "emu_host.h"
#include "emu_output_files.h"
#include "emu_picture.h"

namespace {

// The coarse pan in control bits 8-9 moves in steps of 64 units.
constexpr int coarse_pan_step = 64;

// The 24-bit model stores its pixels in four bytes, like the 32-bit one; the 8 and c8 models, and
// no board at all, fall through to one.
int model_pixel_bytes(int16_t model) {
    switch (model) {
    case 16: return 2;
    case 24:
    case 32: return 4;
    default: return 1;
    }
}

// Widens a 5-bit component to the full 8-bit range.
inline uint8_t widen5(unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }

} // namespace

// Turns the registers into a view measured in units of two pixels or two rows, which
// emu_render_picture doubles back. Nothing is drawn here and the board is not changed.
EmuView emu_decode_view(const EmuDevice& board) {
    EmuView view{};
    // The zoom field is an exponent: 0 gives 1, 2 gives 4.
    view.zoom = 1 << ((board.control & kalvo_control_zoom) >> kalvo_control_zoom_shift);
    int coarse = (board.control & kalvo_control_coarse_pan) >> kalvo_control_coarse_pan_shift;
    // The subtraction wraps in 16 bits and is then read as signed, so a start of 10 with a fine
    // pan of 12 gives -2, not 65534.
    int fine = static_cast<int16_t>(
        static_cast<uint16_t>(board.regs[kalvo_reg_h_start] - board.regs[kalvo_reg_fine_pan]));
    // The mask folds a negative pan round to the far end: -2 becomes emu_screen_units - 2. This
    // works as a modulo only while emu_screen_units is a power of two.
    view.pan_unit = (coarse * coarse_pan_step + fine) & (emu_screen_units - 1);

    int lines = static_cast<int16_t>(
        static_cast<uint16_t>(board.regs[kalvo_reg_v_last] - board.regs[kalvo_reg_v_first]));
    // A last line at or before the first gives zero lines, which keeps the picture height from
    // going negative.
    view.lines = lines > 0 ? lines : 0;
    int start = board.plus ? static_cast<int16_t>(board.regs[kalvo_reg_v_start]) : board.port403;
    // Rounds up so that a partly shown unit counts: 5 lines at zoom 2 need 3 units.
    int visible = (view.lines + view.zoom - 1) / view.zoom;
    // Frame-buffer rows are counted upwards from the bottom of the screen, so a larger start moves
    // the view down. The result may be negative; emu_pixel_rgb wraps the row.
    view.bottom_unit = emu_screen_units - visible - start;

    view.pixel_bytes = model_pixel_bytes(board.model);
    // On a plus board the format register overrides the model's pixel size; a format other than
    // these two leaves it as it was.
    if (board.plus) {
        uint16_t format = board.regs[kalvo_reg_format] & kalvo_format_bits;
        if (format == kalvo_format_32) view.pixel_bytes = 4;
        if (format == kalvo_format_16) view.pixel_bytes = 2;
    }
    return view;
}

void emu_pixel_rgb(const EmuDevice& board, int pixel_bytes, int column, int row, uint8_t rgb[3]) {
    if (board.frame == nullptr) { // a board without memory shows black
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    // Column and row wrap at the edges of the frame buffer, negative ones too: row -1 reads the
    // last row.
    size_t x = static_cast<size_t>(column & (emu_row_pixels - 1));
    size_t y = static_cast<size_t>(row & (emu_frame_rows - 1));
    // The row stride grows with the pixel size, so the same bytes land at other positions when the
    // format changes.
    const uint8_t* p =
        board.frame.get() + (y * emu_row_pixels + x) * static_cast<size_t>(pixel_bytes);
    if (pixel_bytes == 1) {
        rgb[0] = rgb[1] = rgb[2] = p[0];
    } else if (pixel_bytes == 2) {
        // The low byte comes first and bit 15 is ignored: 0x7C00 has red 31, which widens to 255,
        // and no green or blue.
        unsigned w = static_cast<unsigned>(p[0] | (p[1] << 8));
        rgb[0] = widen5((w >> 10) & 0x1F);
        rgb[1] = widen5((w >> 5) & 0x1F);
        rgb[2] = widen5(w & 0x1F);
    } else {
        // Blue lies lowest in memory, and the fourth byte is not used.
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
    }
}

void emu_render_picture(const EmuDevice& board, const EmuView& view, EmuPicture& picture) {
    picture.width = emu_row_pixels;
    picture.height = 2 * view.lines;
    picture.rgb.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3,
                       0);
    int first_column = 2 * view.pan_unit;
    int bottom_row = 2 * view.bottom_unit;
    // Fills the picture from its last line upwards, because frame-buffer rows rise while picture
    // lines run down.
    for (int up = 0; up < picture.height; ++up) {
        uint8_t* out =
            picture.rgb.data() + static_cast<size_t>(picture.height - 1 - up) * picture.width * 3;
        int row = bottom_row + up / view.zoom;
        for (int across = 0; across < picture.width; ++across, out += 3)
            emu_pixel_rgb(board, view.pixel_bytes, first_column + across / view.zoom, row, out);
    }
}

void emu_finish_display() {
    const char* snapshot = std::getenv("KALVO_SIM_SNAPSHOT");
    const char* display = std::getenv("KALVO_SIM_DISPLAY");
    bool want_snapshot = snapshot != nullptr && *snapshot != '\0';
    bool want_terminal = display != nullptr && std::strcmp(display, "term") == 0;
    // An unknown value only draws this message; a requested snapshot is still written.
    if (display != nullptr && *display != '\0' && !want_terminal) {
        std::fprintf(stderr,
                     "minishow: KALVO_SIM_DISPLAY: unknown value \"%s\"; use \"term\" for the picture on "
                     "standard error, or leave it unset\n",
                     display);
    }
    if (!want_snapshot && !want_terminal) {
        // Nothing chosen to show the board: a person at a terminal is told
        // how, once; a script's standard error gets nothing.
        const bool chosen = display != nullptr && *display != '\0';
        if (!chosen && emu_host().configured && emu_device().model != emu_model_none &&
            isatty(STDERR_FILENO) == 1) {
            std::fprintf(stderr, "minishow: the board is emulated; to see it, set "
                                 "KALVO_SIM_DISPLAY=term or KALVO_SIM_SNAPSHOT=FILE.png\n");
        }
        return;
    }

    const EmuDevice& board = emu_device();
    if (!emu_host().configured || board.model == emu_model_none) {
        std::fprintf(stderr, "minishow: KALVO_SIM: no board is emulated, so there is no picture to show\n");
        return;
    }
    EmuPicture picture;
    EmuView view = emu_decode_view(board);
    emu_render_picture(board, view, picture);
    // A plus board takes its vertical start from register 130, which only a
    // driver that knows the plus model (KALVO+ set) writes.
    if (board.plus && (board.regs[kalvo_reg_format] & kalvo_format_plus_set) == 0 &&
        picture.height > 0) {
        // The count of rows rounds up: from row 100, a height of 10 at zoom 4 covers 3 rows, 100
        // to 102. The picture is still shown after this warning.
        int lowest = 2 * view.bottom_unit;
        std::fprintf(stderr,
                     "minishow: KALVO_SIM: the plus board was not programmed (KALVO+ is not set), so it "
                     "shows frame-buffer rows %d to %d, where a stamp is not; set KALVO+ as "
                     "well, e.g. env 'KALVO+=C1024R512' minishow file\n",
                     lowest, lowest + (picture.height + view.zoom - 1) / view.zoom - 1);
    }
    if (picture.height == 0) {
        std::fprintf(stderr, "minishow: KALVO_SIM: the board displays no lines, so there is no picture\n");
        return;
    }
    std::string cause;
    // A refusal drops only the snapshot; the terminal picture below is still drawn, as it is when
    // writing the PNG fails.
    if (want_snapshot && emu_refuse_shown_path(emu_host().shown, "KALVO_SIM_SNAPSHOT", snapshot)) {
        want_snapshot = false;
    }
    if (want_snapshot && !emu_write_png(snapshot, picture, cause))
        emu_report_output_failure("KALVO_SIM_SNAPSHOT", snapshot, cause, "no snapshot is written");
    if (want_terminal) emu_draw_terminal(stderr, picture, emu_terminal_columns());
}
