// Zoom and pan: the zoom code in control bits 10-11, the pan position in
// register 8, control bits 8-9 and the vertical start value.
#include "board_internal.h"

namespace {

// Zoom code for each requested factor, indexed by the request AND 15.
constexpr int16_t zoom_code_table[16] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
// Magnification for each zoom code.
constexpr int16_t zoom_factor_table[4] = {1, 2, 4, 8};

// Width and height of the pan area in units of 2 pixels or rows, so 256 stands for 512.
constexpr int16_t pan_extent = 256;

} // namespace

// Works from the copy of the control word, so it follows board_set_zoom at once.
int16_t board_zoom_factor() {
    return zoom_factor_table[(board_state->control & kalvo_control_zoom) >>
                             kalvo_control_zoom_shift];
}

void board_set_coarse_pan(int16_t value) {
    const uint16_t coarse = static_cast<uint16_t>((value & 3) << kalvo_control_coarse_pan_shift);
    board_write_control(
        static_cast<uint16_t>((board_state->control & ~kalvo_control_coarse_pan) | coarse));
}

// The zoom bits are written before the pan because board_set_pan takes the factor from them. A
// request of 5 gives code 2, factor 4; 16 wraps to 0, factor 1. In display mode E the zoom is
// still written, but the result is 1.
int16_t board_set_zoom(int16_t zoom, int16_t x, int16_t y) {
    const uint16_t code = static_cast<uint16_t>(zoom_code_table[zoom & 15]);
    (void)board_wait_retrace();
    board_write_control(static_cast<uint16_t>((board_state->control & ~kalvo_control_zoom) |
                                              (code << kalvo_control_zoom_shift)));
    return board_set_pan(x, y);
}

// Returns 1 when mode E blocks the pan or the position had to be pulled back. With 200 lines at
// factor 4, 50 lines and 64 columns are visible, so x 500 becomes 250 and is limited to 192.
int16_t board_set_pan(int16_t x, int16_t y) {
    BoardState& s = *board_state;
    if (s.e_mode != 0) {
        return 1;
    }
    const int16_t f = board_zoom_factor();
    const int16_t px = static_cast<int16_t>(x >> 1);
    const int16_t py = static_cast<int16_t>(y >> 1);
    // Rounds up so that a partly shown line counts: 241 lines at factor 8 give 31.
    const int16_t visible_lines = static_cast<int16_t>((s.display_lines + f - 1) / f);
    const int16_t visible_columns = static_cast<int16_t>(pan_extent / f);

    const int16_t pan_y =
        (py + visible_lines > pan_extent) ? static_cast<int16_t>(pan_extent - visible_lines) : py;
    const int16_t pan_x = (px + visible_columns > pan_extent)
                              ? static_cast<int16_t>(pan_extent - visible_columns)
                              : px;
    s.pan_x = pan_x;
    s.pan_y = pan_y;

    const int16_t vertical_start = static_cast<int16_t>(pan_extent - (visible_lines + pan_y));
    // The pan is split into steps of 64 units and a remainder: 100 gives coarse 1 and takes 36 off
    // the horizontal start, whose mirror must already be set.
    const int16_t fine = static_cast<int16_t>(s.reg_mirror[kalvo_reg_h_start] - (pan_x & 63));
    const int16_t coarse = static_cast<int16_t>((pan_x & 255) >> 6);

    (void)board_wait_retrace();
    board_write_reg(kalvo_reg_fine_pan, fine);
    board_set_coarse_pan(coarse);
    board_set_port403(vertical_start);
    return (pan_x != px || pan_y != py) ? 1 : 0;
}
