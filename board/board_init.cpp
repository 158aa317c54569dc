// Board start and stop: board_init brings the board into the state the
// environment asks for, board_end leaves it quiet before the program exits.
#include "board_internal.h"
#include "port_io.h"

namespace {

constexpr int16_t type_unknown = -1;
constexpr int16_t type_fallback = 16;

inline bool is_board_type(int16_t type) {
    return type == 8 || type == 16 || type == 24 || type == 32 || type == -8;
}

struct BaseRegister {
    int16_t number;
    int16_t value;
};

// The fixed primary register values initialisation loads, in this order.
// Only the board uses them: neither the driver nor the emulated board reads
// them back, and no setting changes them.
constexpr BaseRegister base_registers[] = {
    {6, 0},   {7, 0x1FF}, // the largest value of a primary register: all nine bits set
    {12, 20}, {13, 22},   {14, 0}, {15, 0x1FF}, // all nine bits set, as register 7
    {16, 0},  {17, 0},    {18, 0}, {19, 3},
};

struct TimingRegister {
    int16_t number;
    int16_t standard; // e_mode 0
    int16_t mode_e;   // e_mode not 0
};

// Timing set 0, loaded on the plus model at shutdown: the extended timing
// registers in the order the board takes them, with their value in the
// standard display mode and in mode E.  Where the two columns differ, mode
// E's value is the larger; registers 0x45/0x4A and 0x46/0x49 are pairs that
// always hold the same value.
constexpr TimingRegister timing_set0[] = {
    {0x20, 0x35A, 0x35A},
    {0x40, 0x000, 0x20D}, // used in mode E only
    {0x41, 0x130, 0x134},
    {0x42, 0x1706, 0x1706},
    {0x43, 0x095, 0x097},
    {0x44, 0x02A, 0x02A},
    {0x45, 0x322, 0x326}, // the same as 0x4A
    {0x46, 0x059, 0x05A}, // the same as 0x49
    {0x47, 0x000, 0x000},
    {0x48, 0x000, 0x000},
    {0x49, 0x059, 0x05A}, // the same as 0x46
    {0x4A, 0x322, 0x326}, // the same as 0x45
    {0x4B, 0x1833, 0x1833},
    {0x4C, 0x059, 0x059},
    {0x4D, 0x0E4, 0x0E4},
    {0x80, 0x0FF, 0x0FF},
    {0x81, 0x000, 0x000},
    {kalvo_reg_v_start, 0x038, 0x038}, // vertical start of a 200-line display (256 - 200)
    {0x84, 0x000, 0x000},
};

void store_defaults(BoardState& s, C8State& c8) {
    s.x_adjust = 0;
    s.y_adjust = 0;
    s.display_lines = 200;
    s.g_option = 0;
    s.control = 1;
    s.memory_mode = 0;
    s.interlace = 0;
    s.c_level = 16;
    s.s_level = 4;
    s.h_level = 16;
    s.r_option = 0;
    s.bv_option = 0;
    s.pan_x = 0;
    s.pan_y = 0;
    s.bank = -1;
    s.e_option = 0;
    s.mem_rows = 0;
    s.mem_columns = 0;
    for (int16_t& entry : s.reg_mirror) {
        entry = 0;
    }

    c8.is_c8 = 0;
    c8.o_level = 50;
    c8.a_level = 50;
    c8.reg6_low = 0;
    c8.reg6_high = 0;
    c8.reg3_bits = 0;
    c8.l_option = 0;
    c8.mode = 2;
    c8.l_interlace = 3;
}

int16_t plus_memory_code(const BoardState& s) {
    const bool wide = s.mem_columns == 2048;
    const bool tall = s.mem_rows == 1024;
    if (s.board_type == 32) {
        return tall ? 64 : 32;
    }
    if (wide) {
        return tall ? 64 : 48;
    }
    return tall ? 32 : 16;
}

void set_geometry(BoardState& s) {
    switch (s.board_type) {
    case 8:
    case -8:
        s.bytes_per_pixel = 1;
        s.lines_per_bank = 64;
        s.pixel_shift = 0;
        s.memory_code = 8;
        break;
    case 16:
        s.bytes_per_pixel = 2;
        s.lines_per_bank = 32;
        s.pixel_shift = 1;
        s.memory_code = 16;
        break;
    case 24:
        s.bytes_per_pixel = 3;
        s.lines_per_bank = 16;
        s.pixel_shift = 2;
        s.memory_code = 32;
        break;
    default: // 32
        s.bytes_per_pixel = 4;
        s.lines_per_bank = 16;
        s.pixel_shift = 2;
        s.memory_code = 32;
        break;
    }
    // The plus model leaves only the types 16 and 32.
    if (s.plus_model && (s.board_type == 16 || s.board_type == 32)) {
        s.memory_code = plus_memory_code(s);
    }
}

// Centres display_lines on the screen, shifted up by y_adjust; a shift that
// runs past line 20 or 261 stops there and y_adjust keeps what did not fit.
void set_display_window(BoardState& s) {
    int16_t first = static_cast<int16_t>(140 - (s.display_lines >> 1));
    int16_t last = static_cast<int16_t>(s.display_lines + first);
    if (s.y_adjust > 0) {
        first = static_cast<int16_t>(first - s.y_adjust);
        if (first < 20) {
            s.y_adjust = static_cast<int16_t>(20 - first);
            first = 20;
        }
        last = static_cast<int16_t>(last - s.y_adjust);
    } else if (s.y_adjust < 0) {
        last = static_cast<int16_t>(last - s.y_adjust);
        if (last > 261) {
            s.y_adjust = static_cast<int16_t>(261 - last);
            last = 261;
        }
        first = static_cast<int16_t>(first - s.y_adjust);
    }
    board_set_v_window(first, last);
}

} // namespace

int16_t board_init(int16_t requested_type) {
    board_state = &board_state_record;
    c8_state = &c8_state_record;
    BoardState& s = *board_state;
    C8State& c8 = *c8_state;
    s.board_type = type_unknown;

    store_defaults(s, c8);

    // A type given by the caller wins over the letter T.
    const int16_t caller_type = requested_type;
    board_env_settings(&requested_type, &s.x_adjust, &s.y_adjust, &s.display_lines, &s.g_option,
                       &s.interlace, &s.c_level, &s.s_level, &s.h_level, &s.r_option, &s.bv_option,
                       &s.e_option, &c8.o_level, &c8.a_level, &c8.l_option, &c8.l_interlace);
    if (is_board_type(caller_type)) {
        requested_type = caller_type;
    }
    s.e_mode = s.e_option;

    s.io_base = 0x220;
    s.mem_segment = 0xA000;
    (void)board_env_address(&s.io_base, &s.mem_segment);
    // The access layer learns where the board is before the first access.
    (void)port_io_open(s.io_base, s.mem_segment);

    if (requested_type == type_unknown) {
        requested_type = board_probe_type(s.io_base, s.mem_segment);
    }
    s.board_type = is_board_type(requested_type) ? requested_type : type_fallback;

    board_env_plus(&s);
    c8.is_c8 = s.board_type == -8 ? 1 : 0;
    set_geometry(s);

    board_set_s_level(s.s_level);
    board_set_h_level(s.h_level);
    board_set_c_level(s.c_level);
    // Letter G gives control bit 15.
    board_write_control(static_cast<uint16_t>((s.g_option << 15) | kalvo_control_enable));
    board_set_port400_bit0(0);
    board_set_interlace(s.interlace);
    board_load_base_registers();
    board_set_mode_e(s.e_mode);

    set_display_window(s);

    if (c8.is_c8) {
        board_set_mode_v(s.bv_option);
        board_c8_set_reg5(c8.o_level);
        board_c8_set_reg4(c8.a_level);
        board_c8_set_reg6_low(c8.reg6_low);
        board_c8_set_reg6_high(c8.reg6_high);
        board_c8_set_reg3_field(c8.reg3_bits);
    }

    board_write_port800(0);
    board_set_r_option(s.r_option);
    board_set_mode_v(s.bv_option);
    board_set_port403(static_cast<int16_t>(256 - s.display_lines));

    // Only a board that shows a retrace counts as present.
    return board_wait_retrace() == -1 ? -1 : 0;
}

void board_end() {
    BoardState& s = *board_state;
    if (s.plus_model) {
        board_load_timing(0);
        // Closes the extended registers.
        const int16_t v = board_read_reg(kalvo_reg_format);
        board_write_reg(kalvo_reg_format, static_cast<int16_t>(v & 0xFF & ~kalvo_format_ext_open));
    }
    board_write_control(
        static_cast<uint16_t>(s.control & ~(kalvo_control_enable | kalvo_control_bit1)));
    if (c8_state->is_c8 && c8_state->l_option == 1) {
        board_c8_restore();
    }
}

void board_load_base_registers() {
    for (const BaseRegister& r : base_registers) {
        board_write_reg(r.number, r.value);
    }
}

void board_load_timing(int16_t set) {
    BoardState& s = *board_state;
    if (!s.plus_model || set != 0) {
        return;
    }
    for (const TimingRegister& r : timing_set0) {
        board_write_reg(r.number, s.e_mode != 0 ? r.mode_e : r.standard);
    }
    board_write_reg(kalvo_reg_format,
                    static_cast<int16_t>(board_read_reg(kalvo_reg_format) | kalvo_format_plus_set));
    if (s.e_mode != 0) {
        board_set_mode_e(1);
    }
    s.display_lines = 200;
    (void)board_set_zoom(1, 0, 0);
}
