// C8 controls: the C8 model's own registers, reached through the mode byte
// at +0x400 (high nibble selects the register) and the data port +0x402.
#include "board_internal.h"
#include "port_io.h"

namespace {

// Sends the whole byte, because the other fields share it: callers update c8_state->mode first,
// and bits they left alone go out as last stored.
inline void write_mode_byte() {
    port_out_byte(board_port(kalvo_port_levels), static_cast<uint8_t>(c8_state->mode));
}

} // namespace

// The mask wraps an index past 15 to the low registers. The low nibble of the mode survives, so
// with mode 0x02, index 5 gives 0x52.
void board_c8_select_reg(int16_t index) {
    const int16_t i = static_cast<int16_t>(index & (kalvo_c8_register_count - 1));
    c8_state->reg_index = i;
    c8_state->mode = static_cast<int16_t>((i << kalvo_c8_index_shift) | (c8_state->mode & 0x0F));
    write_mode_byte();
}

void board_c8_set_mode_bits(int16_t value) {
    const int16_t kept = static_cast<int16_t>(c8_state->mode & 0xFF & ~kalvo_c8_mode_bits);
    c8_state->mode = static_cast<int16_t>(kept | (value & kalvo_c8_mode_bits));
    write_mode_byte();
}

// The select has to come first, since the data port reaches whichever register the mode byte
// names. On other models the same port carries the H and S levels.
void board_c8_write_reg(int16_t index, int16_t value) {
    board_c8_select_reg(index);
    port_out_byte(board_port(kalvo_port_fine_levels), static_cast<uint8_t>(value));
}

void board_c8_set_reg4(int16_t value) {
    c8_state->a_level = value;
    board_c8_write_reg(kalvo_c8_reg_a, value);
}

void board_c8_set_reg5(int16_t value) {
    c8_state->o_level = value;
    board_c8_write_reg(kalvo_c8_reg_o, value);
}

// Register 6 is written whole, so the other field is added from its saved copy: low 5 with high 2
// sends 0x25.
void board_c8_set_reg6_low(int16_t value) {
    c8_state->reg6_low = static_cast<int16_t>(value & 7);
    board_c8_write_reg(kalvo_c8_reg_fields,
                       static_cast<int16_t>((c8_state->reg6_high << 4) | c8_state->reg6_low));
}

void board_c8_set_reg6_high(int16_t value) {
    c8_state->reg6_high = static_cast<int16_t>(value & 7);
    board_c8_write_reg(kalvo_c8_reg_fields,
                       static_cast<int16_t>(c8_state->reg6_low | (c8_state->reg6_high << 4)));
}

// Setting V shares register 3 and is sent again from bv_option: V on with field 2 sends 0x60.
void board_c8_set_reg3_field(int16_t value) {
    c8_state->reg3_bits = static_cast<int16_t>(value & 3);
    board_c8_write_reg(kalvo_c8_reg_v, static_cast<int16_t>((board_state->bv_option << 6) |
                                                            (c8_state->reg3_bits << 4)));
}

// The model decides the route: on the C8 the byte at +0x400 is the mode byte, so writing the image
// there would change the register selection.
void board_set_mode_v(int16_t value) {
    BoardState& s = *board_state;
    const int16_t b = static_cast<int16_t>(value & 1);
    s.bv_option = b;
    if (c8_state->is_c8) {
        board_c8_write_reg(kalvo_c8_reg_v,
                           static_cast<int16_t>(((c8_state->reg3_bits & 3) << 4) | (b << 6)));
    } else {
        // Elsewhere setting V is bit 7 of the +0x400 byte; bits 0-6 as imaged.
        uint8_t& image = s.port_image[kalvo_image_entry(kalvo_port_levels)];
        image = static_cast<uint8_t>((image & ~kalvo_levels_v) | (b << kalvo_levels_v_shift));
        port_out_byte(board_port(kalvo_port_levels), image);
    }
}

void board_c8_restore() {
    if (!c8_state->is_c8) {
        return;
    }
    (void)board_wait_retrace();
    board_write_control(static_cast<uint16_t>(board_state->control | kalvo_control_bit15));
    // The board gets the end-of-program interlace; the field keeps the user's.
    const int16_t interlace = board_state->interlace;
    // Must follow the control write: it builds on the stored control word and overwrites the
    // interlace field, hence the copy taken before.
    board_set_interlace(c8_state->l_interlace);
    board_state->interlace = interlace;
    board_c8_set_mode_bits(0);
}
