// Display mode, timing and windows: the horizontal and vertical display
// windows, interlace, display mode E, the colour value at ports +0 and +2,
// and the wait for the vertical retrace on the status port.
#include "board_internal.h"
#include "port_io.h"

namespace {

constexpr int16_t retrace_read_budget = 20000;
constexpr int stable_extra_reads = 20;

constexpr int16_t v_window_top = 20;
constexpr int16_t v_window_bottom = 261;

// Standard-mode horizontal window and the mode E registers.
constexpr int16_t h_window_start = 85;
constexpr int16_t h_window_end = 341;
constexpr int16_t standard_reg4 = 352;
constexpr int16_t standard_reg5 = 1;
constexpr int16_t mode_e_h_start = 64;
constexpr int16_t mode_e_h_end = 363;
constexpr int16_t mode_e_reg4 = 363;
constexpr int16_t mode_e_reg5 = 17;

} // namespace

uint16_t board_read_port_stable(uint16_t port) {
    uint8_t previous = port_in_byte(port);
    for (int i = 0; i < stable_extra_reads; ++i) {
        uint8_t current = port_in_byte(port);
        if (current == previous) {
            return current;
        }
        previous = current;
    }
    // The port never settled: the last byte, doubled into both halves.
    return static_cast<uint16_t>(previous * 257u);
}

int16_t board_wait_retrace() {
    const uint16_t status_port = board_port(kalvo_port_control);
    int16_t counter = retrace_read_budget;

    // Phase 1: wait for the status to leave zero (skipped when it already has).
    if (board_read_port_stable(status_port) == 0) {
        while (counter > 0) {
            if (board_read_port_stable(status_port) != 0) {
                break;
            }
            --counter;
        }
    }
    // Phase 2: wait for it to drop back; an unsettled 0x80.. reads as negative.
    while (counter > 0) {
        if (static_cast<int16_t>(board_read_port_stable(status_port)) <= 0) {
            break;
        }
        --counter;
    }
    return counter > 0 ? 0 : -1;
}

void board_set_h_window(int16_t start, int16_t end) {
    board_write_reg(kalvo_reg_h_start, start);
    board_write_reg(kalvo_reg_h_end, end);
    board_write_reg(kalvo_reg_fine_pan, start);
    board_write_reg(kalvo_reg_h_start_copy, start);
}

void board_set_v_window(int16_t first, int16_t last) {
    if (first < v_window_top) {
        first = v_window_top;
    }
    board_write_reg(kalvo_reg_v_first, first);
    if (last > v_window_bottom) {
        last = v_window_bottom;
    }
    board_write_reg(kalvo_reg_v_last, last);
    board_write_reg(kalvo_reg_v_first_copy, first);
    board_write_reg(kalvo_reg_v_last_copy, last);
}

void board_set_interlace(int16_t value) {
    board_state->interlace = static_cast<int16_t>(value & 3);
    board_write_reg(kalvo_reg_interlace, board_state->interlace);
    board_write_control(static_cast<uint16_t>(board_state->control & ~kalvo_control_interlace));
}

void board_set_colour_value(const uint32_t* value) {
    BoardState& s = *board_state;
    const uint32_t v = *value;
    s.colour = v;
    port_out_word(board_port(kalvo_port_colour_low), static_cast<uint16_t>(v & 0xFFFFu));
    port_out_word(board_port(kalvo_port_colour_high), static_cast<uint16_t>(v >> 16));
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = static_cast<uint8_t>(v >> (8 * i));
        s.port_image[kalvo_image_entry(static_cast<uint16_t>(kalvo_port_colour_low + i))] = byte;
        if (s.plus_model) {
            s.reg_mirror[kalvo_reg_colour + i] = byte;
        }
    }
}

void board_set_mode_e(int16_t e) {
    BoardState& s = *board_state;
    s.e_mode = e;
    if (e == 0) {
        (void)port_in_byte(board_port(kalvo_port_write_mask));
        board_set_h_window(static_cast<int16_t>(h_window_start + s.x_adjust),
                           static_cast<int16_t>(h_window_end + s.x_adjust));
        board_write_reg(kalvo_reg_mode_a, standard_reg4);
        board_write_reg(kalvo_reg_mode_b, standard_reg5);
        const uint32_t colour = s.colour;
        board_set_colour_value(&colour);
        if (c8_state->is_c8) {
            c8_state->mode = static_cast<int16_t>(c8_state->mode | kalvo_c8_mode_standard);
            port_out_byte(board_port(kalvo_port_levels), static_cast<uint8_t>(c8_state->mode));
        }
    } else {
        (void)port_in_byte(board_port(kalvo_port_bank));
        board_write_reg(kalvo_reg_h_start, mode_e_h_start);
        board_write_reg(kalvo_reg_h_end, mode_e_h_end);
        board_write_reg(kalvo_reg_mode_a, mode_e_reg4);
        board_write_reg(kalvo_reg_mode_b, mode_e_reg5);
        // The board shows 0 while the field keeps the value to restore.
        const uint32_t kept = s.colour;
        const uint32_t zero = 0;
        board_set_colour_value(&zero);
        s.colour = kept;
        if (c8_state->is_c8) {
            c8_state->mode = static_cast<int16_t>(c8_state->mode & ~kalvo_c8_mode_standard);
            port_out_byte(board_port(kalvo_port_levels), static_cast<uint8_t>(c8_state->mode));
        }
    }
}
