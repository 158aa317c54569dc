// The emulated board's monitor: which part of the frame buffer is on the
// screen and in what colours, from the registers as the board decoded them.
#include "emu_monitor.h"

#include <cstdlib>
#include <cstring>

#include "emu_picture.h"

namespace {

// Zoom code in control bits 10-11 gives the factor; bits 8-9 hold the
// coarse pan in steps of 64 units.
constexpr uint16_t zoom_bits = 0x0C00;
constexpr int zoom_shift = 10;
constexpr uint16_t coarse_pan_bits = 0x0300;
constexpr int coarse_pan_shift = 8;
constexpr int coarse_pan_step = 64;

// Plus model: the vertical start is register 130 and the pixel format is in
// the low bits of register 144 (3 for 32-bit pixels, 5 for 16-bit).
constexpr int vertical_start_register = 130;
constexpr int format_register = 144;
constexpr uint16_t format_bits = 0x07;
constexpr uint16_t format_32 = 3;
constexpr uint16_t format_16 = 5;

int model_pixel_bytes(int16_t model) {
    switch (model) {
    case 16:
        return 2;
    case 24:
    case 32:
        return 4;
    default:
        return 1;
    }
}

// Widens a 5-bit component to the full 8-bit range.
inline uint8_t widen5(unsigned c) {
    return static_cast<uint8_t>((c << 3) | (c >> 2));
}

} // namespace

EmuView emu_decode_view(const EmuBoard& board) {
    EmuView view{};
    view.zoom = 1 << ((board.control & zoom_bits) >> zoom_shift);
    int coarse = (board.control & coarse_pan_bits) >> coarse_pan_shift;
    int fine = static_cast<int16_t>(static_cast<uint16_t>(board.regs[0] - board.regs[8]));
    view.pan_unit = (coarse * coarse_pan_step + fine) & (emu_screen_units - 1);

    int lines = static_cast<int16_t>(static_cast<uint16_t>(board.regs[3] - board.regs[2]));
    view.lines = lines > 0 ? lines : 0;
    int start = board.plus ? static_cast<int16_t>(board.regs[vertical_start_register])
                           : board.port403;
    int visible = (view.lines + view.zoom - 1) / view.zoom;
    view.bottom_unit = emu_screen_units - visible - start;

    view.pixel_bytes = model_pixel_bytes(board.model);
    if (board.plus) {
        uint16_t format = board.regs[format_register] & format_bits;
        if (format == format_32) view.pixel_bytes = 4;
        if (format == format_16) view.pixel_bytes = 2;
    }
    return view;
}

void emu_pixel_rgb(const EmuBoard& board, int pixel_bytes, int column, int row, uint8_t rgb[3]) {
    size_t x = static_cast<size_t>(column & (emu_row_pixels - 1));
    size_t y = static_cast<size_t>(row & (emu_frame_rows - 1));
    const uint8_t* p =
        board.frame + (y * emu_row_pixels + x) * static_cast<size_t>(pixel_bytes);
    if (pixel_bytes == 1) {
        rgb[0] = rgb[1] = rgb[2] = p[0];
    } else if (pixel_bytes == 2) {
        unsigned w = static_cast<unsigned>(p[0] | (p[1] << 8));
        rgb[0] = widen5((w >> 10) & 0x1F);
        rgb[1] = widen5((w >> 5) & 0x1F);
        rgb[2] = widen5(w & 0x1F);
    } else {
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
    }
}

void emu_render_picture(const EmuBoard& board, const EmuView& view, EmuPicture& picture) {
    picture.width = emu_row_pixels;
    picture.height = 2 * view.lines;
    picture.rgb.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3,
                       0);
    int first_column = 2 * view.pan_unit;
    int bottom_row = 2 * view.bottom_unit;
    for (int up = 0; up < picture.height; ++up) {
        uint8_t* out = picture.rgb.data() +
                       static_cast<size_t>(picture.height - 1 - up) * picture.width * 3;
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
    if (!want_snapshot && !want_terminal) return;

    const EmuBoard& board = emu_board();
    if (!board.configured || board.model == emu_model_none) {
        std::fprintf(stderr, "KALVO_SIM: no board is emulated, so there is no picture to show\n");
        return;
    }
    EmuPicture picture;
    emu_render_picture(board, emu_decode_view(board), picture);
    if (picture.height == 0) {
        std::fprintf(stderr, "KALVO_SIM: the board displays no lines, so there is no picture\n");
        return;
    }
    if (want_snapshot && !emu_write_png(snapshot, picture))
        std::fprintf(stderr, "KALVO_SIM_SNAPSHOT: cannot write %s\n", snapshot);
    if (want_terminal) emu_draw_terminal(stderr, picture, emu_terminal_columns());
}
