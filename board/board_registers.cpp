// Indexed-register access and the single-register setters.  The registers
// are write-only: every value written is kept in BoardState, and a field is
// changed by rewriting the whole register from that copy.
#include <cstdint>

#include "board_internal.h"
#include "port_io.h"

namespace {

// Decides the route in board_write_reg: numbers that pass go as bytes through the register port on
// every model, while the others go as one word through the extended data port, which needs the
// plus model.
inline bool primary_register(uint16_t number) {
    return number < kalvo_primary_below || number == kalvo_reg_format;
}

// Clears the phase bit in the copy only: the number phase.
inline void clear_phase_in_copy() {
    board_state->control = static_cast<uint16_t>(board_state->control & ~kalvo_control_data_phase);
}

// Selects the number phase in the copy and writes its low byte, then the
// register number: the first half of every access after the primary write.
void select_register_byte_phase(uint8_t number) {
    // Just the low byte of the control word goes out here, and the port image is left as it was,
    // unlike in board_write_control.
    clear_phase_in_copy();
    port_out_byte(board_port(kalvo_port_control), static_cast<uint8_t>(board_state->control));
    port_out_byte(board_port(kalvo_port_register), number);
}

// Reads register 144 at +0x401 in the data phase; the copy of the control
// word keeps bit 6 = 0 while the board has 1.
uint8_t read_register_144() {
    select_register_byte_phase(static_cast<uint8_t>(kalvo_reg_format));
    port_out_byte(board_port(kalvo_port_control),
                  static_cast<uint8_t>(board_state->control | kalvo_control_data_phase));
    uint8_t value = port_in_byte(board_port(kalvo_port_register));
    // The board's answer replaces the mirror, so if the extended-register bit has dropped on the
    // board, the next extended access sees that and opens them again.
    board_state->reg_mirror[kalvo_reg_format] = value;
    return value;
}

// Replaces the bits of `field_mask` in a byte register copy and its image.
void write_byte_register(uint16_t offset, uint16_t* copy, uint16_t field_mask, uint16_t bits) {
    *copy = static_cast<uint16_t>((*copy & ~field_mask) | (bits & field_mask));
    // The port takes the whole byte, so the bits outside the field must come from the copy. The
    // image is merged separately and keeps its own other bits.
    port_out_byte(board_port(offset), static_cast<uint8_t>(*copy));
    uint8_t& image = board_state->port_image[kalvo_image_entry(offset)];
    image = static_cast<uint8_t>((image & ~field_mask) | (bits & field_mask));
}

} // namespace

// A negative number fails the same range test, since -1 becomes 65535. The result -1 means a
// number out of range or no plus model, but a register that reads 0xFFFF gives -1 too.
int16_t board_read_reg(int16_t number) {
    uint16_t n = static_cast<uint16_t>(number);
    if (n >= kalvo_register_count || board_state->plus_model == 0) {
        return -1;
    }
    clear_phase_in_copy();
    if (n == kalvo_reg_format) {
        return read_register_144();
    }
    if ((board_state->reg_mirror[kalvo_reg_format] & kalvo_format_ext_open) == 0) {
        board_enable_ext_registers();
    }
    select_register_byte_phase(static_cast<uint8_t>(n));
    return static_cast<int16_t>(port_in_word(board_port(kalvo_port_ext_data)));
}

// A primary register takes two passes through one port: its number with the phase bit clear, then
// the low byte of the value with the bit set. The order matters because the phase decides how the
// board takes the byte. The copy of the control word is left in the data phase, so the next access
// starts by clearing it.
void board_write_reg(int16_t number, int16_t value) {
    uint16_t n = static_cast<uint16_t>(number);
    if (n >= kalvo_register_count) {
        return;
    }
    uint16_t v = static_cast<uint16_t>(value);
    if (primary_register(n)) {
        board_write_control(
            static_cast<uint16_t>(board_state->control & ~kalvo_control_data_phase));
        port_out_byte(board_port(kalvo_port_register), static_cast<uint8_t>(n));
        // Bit 8 of the value does not fit the byte port and travels in the control word. The shift
        // brings it to bit 7: 0x1A5 gives 0xD2 before the mask, and 0xA5 goes to the register
        // port.
        uint16_t data_phase =
            static_cast<uint16_t>((board_state->control & ~kalvo_control_value_bit8) |
                                  kalvo_control_data_phase | ((v >> 1) & kalvo_control_value_bit8));
        board_write_control(data_phase);
        port_out_byte(board_port(kalvo_port_register), static_cast<uint8_t>(v));
    } else if (board_state->plus_model != 0) {
        clear_phase_in_copy();
        if ((board_state->reg_mirror[kalvo_reg_format] & kalvo_format_ext_open) == 0) {
            board_enable_ext_registers();
        }
        select_register_byte_phase(static_cast<uint8_t>(n));
        port_out_word(board_port(kalvo_port_ext_data), v);
    }
    // Writing register 144 also sets the mirror tested above, so a value without the open bit
    // makes the next extended access open the registers again.
    board_state->reg_mirror[n] = value;
}

void board_enable_ext_registers() {
    if (board_state->plus_model == 0) {
        return;
    }
    // This read must come first: it fetches the register's other bits and leaves the board in the
    // data phase with register 144 selected.
    uint8_t value = read_register_144();
    board_state->reg_mirror[kalvo_reg_format] = static_cast<int16_t>(value | kalvo_format_ext_open);
    // Still in the data phase: the byte goes to register 144.
    port_out_byte(board_port(kalvo_port_register),
                  static_cast<uint8_t>(board_state->reg_mirror[kalvo_reg_format]));
}

void board_write_control(uint16_t value) {
    board_state->control = value;
    port_out_word(board_port(kalvo_port_control), value);
    uint8_t* image = &board_state->port_image[kalvo_image_entry(kalvo_port_control)];
    image[0] = static_cast<uint8_t>(value);      // +0xC00
    image[1] = static_cast<uint8_t>(value >> 8); // +0xC01
}

// board_probe_type writes this port directly and leaves it at 0 without touching the copy, so the
// copy matches the board only after a call here.
void board_write_port800(uint16_t value) {
    board_state->port800 = value;
    port_out_word(board_port(kalvo_port_write_mask), value);
    uint8_t* image = &board_state->port_image[kalvo_image_entry(kalvo_port_write_mask)];
    image[0] = static_cast<uint8_t>(value);      // +0x800
    image[1] = static_cast<uint8_t>(value >> 8); // +0x801
}

// Does nothing unless board_type is 32, so the type must be set first.
void board_set_port400_bit0(int16_t value) {
    if (board_state->board_type != 32) {
        return;
    }
    write_byte_register(kalvo_port_levels, &board_state->port400, kalvo_levels_bit0,
                        static_cast<uint16_t>(value & 1));
}

// Values wrap rather than clamp: 33 gives level 1 and -1 gives 31.
void board_set_c_level(int16_t value) {
    board_state->c_level = static_cast<int16_t>(value & 31);
    write_byte_register(kalvo_port_levels, &board_state->port400, kalvo_levels_c,
                        static_cast<uint16_t>(board_state->c_level << kalvo_levels_c_shift));
}

void board_set_r_option(int16_t value) {
    board_state->r_option = static_cast<int16_t>(value & 1);
    write_byte_register(kalvo_port_levels, &board_state->port400, kalvo_levels_r,
                        static_cast<uint16_t>(board_state->r_option << kalvo_levels_r_shift));
}

void board_set_h_level(int16_t value) {
    board_state->h_level = static_cast<int16_t>(value & 31);
    write_byte_register(kalvo_port_fine_levels, &board_state->port402, kalvo_fine_h,
                        static_cast<uint16_t>(board_state->h_level));
    // On the plus model just the mirror is changed, with no register write, so a later rewrite
    // from the mirror carries the new level. A mirror of 0xA3 and level 5 give 0xA5.
    if (board_state->plus_model != 0) {
        int16_t& mirror = board_state->reg_mirror[kalvo_reg_h_level];
        mirror = static_cast<int16_t>((mirror & 0xE0) | board_state->h_level); // bits 5-7 kept
    }
}

void board_set_s_level(int16_t value) {
    board_state->s_level = static_cast<int16_t>(value & 7);
    write_byte_register(kalvo_port_fine_levels, &board_state->port402, kalvo_fine_s,
                        static_cast<uint16_t>(board_state->s_level << kalvo_fine_s_shift));
}

// The plus model gets the value through board_write_reg, which can carry bit 8. The byte port and
// the image keep the low 8 bits, while port403 keeps the full value.
void board_set_port403(int16_t value) {
    board_state->port403 = value;
    if (board_state->plus_model != 0) {
        board_write_reg(kalvo_reg_v_start, value);
    } else {
        port_out_byte(board_port(kalvo_port_v_start), static_cast<uint8_t>(value));
    }
    board_state->port_image[kalvo_image_entry(kalvo_port_v_start)] = static_cast<uint8_t>(value);
}
