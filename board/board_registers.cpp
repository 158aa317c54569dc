// Indexed-register access and the single-register setters.  The registers
// are write-only: every value written is kept in BoardState, and a field is
// changed by rewriting the whole register from that copy.
#include <cstdint>

#include "board.h"
#include "port_io.h"

namespace {

// The ports this file writes, relative to io_base.
constexpr uint16_t port_400 = 0x400;
constexpr uint16_t port_register = 0x401;
constexpr uint16_t port_402 = 0x402;
constexpr uint16_t port_403 = 0x403;
constexpr uint16_t port_800 = 0x800;
constexpr uint16_t port_control = 0xC00;
constexpr uint16_t port_ext_data = 0xC02;

constexpr uint16_t control_data_phase = 0x0040; // bit 6: +0x401 carries data
constexpr uint16_t control_value_bit8 = 0x0080; // bit 7: bit 8 of a primary value

constexpr int16_t register_144 = 144;
constexpr int16_t ext_open_bit = 0x08;          // bit 3 of register 144
constexpr int16_t register_130 = 130;
constexpr int16_t register_230 = 230;

inline uint16_t port_at(uint16_t offset)
{
    return static_cast<uint16_t>(board_state->io_base + offset);
}

// port_image entry of a port offset: (p >> 10) * 4 + (p & 3).
inline int image_index(uint16_t offset)
{
    return ((offset >> 10) * 4) + (offset & 3);
}

inline bool primary_register(uint16_t number)
{
    return number < 22 || number == register_144;
}

// Selects the number phase in the copy and writes its low byte, then the
// register number: the first half of every access after the primary write.
void select_register_byte_phase(uint8_t number)
{
    board_state->control = static_cast<uint16_t>(board_state->control & ~control_data_phase);
    port_out_byte(port_at(port_control), static_cast<uint8_t>(board_state->control));
    port_out_byte(port_at(port_register), number);
}

// Reads register 144 at +0x401 in the data phase; the copy of the control
// word keeps bit 6 = 0 while the board has 1.
uint8_t read_register_144()
{
    select_register_byte_phase(static_cast<uint8_t>(register_144));
    port_out_byte(port_at(port_control),
                  static_cast<uint8_t>(board_state->control | control_data_phase));
    uint8_t value = port_in_byte(port_at(port_register));
    board_state->reg_mirror[register_144] = value;
    return value;
}

// Replaces the bits of `field_mask` in a byte register copy and its image.
void write_byte_register(uint16_t offset, uint16_t* copy, uint16_t field_mask, uint16_t bits)
{
    *copy = static_cast<uint16_t>((*copy & ~field_mask) | (bits & field_mask));
    port_out_byte(port_at(offset), static_cast<uint8_t>(*copy));
    uint8_t& image = board_state->port_image[image_index(offset)];
    image = static_cast<uint8_t>((image & ~field_mask) | (bits & field_mask));
}

} // namespace

int16_t board_read_reg(int16_t number)
{
    uint16_t n = static_cast<uint16_t>(number);
    if (n > 255 || board_state->plus_model == 0) {
        return -1;
    }
    if (n == register_144) {
        board_state->control = static_cast<uint16_t>(board_state->control & ~control_data_phase);
        return read_register_144();
    }
    board_state->control = static_cast<uint16_t>(board_state->control & ~control_data_phase);
    if ((board_state->reg_mirror[register_144] & ext_open_bit) == 0) {
        board_enable_ext_registers();
    }
    select_register_byte_phase(static_cast<uint8_t>(n));
    return static_cast<int16_t>(port_in_word(port_at(port_ext_data)));
}

void board_write_reg(int16_t number, int16_t value)
{
    uint16_t n = static_cast<uint16_t>(number);
    if (n > 255) {
        return;
    }
    uint16_t v = static_cast<uint16_t>(value);
    if (primary_register(n)) {
        board_write_control(static_cast<uint16_t>(board_state->control & ~control_data_phase));
        port_out_byte(port_at(port_register), static_cast<uint8_t>(n));
        uint16_t data_phase = static_cast<uint16_t>(
            (board_state->control & ~control_value_bit8) | control_data_phase |
            ((v >> 1) & control_value_bit8));
        board_write_control(data_phase);
        port_out_byte(port_at(port_register), static_cast<uint8_t>(v));
    } else if (board_state->plus_model != 0) {
        board_state->control = static_cast<uint16_t>(board_state->control & ~control_data_phase);
        if ((board_state->reg_mirror[register_144] & ext_open_bit) == 0) {
            board_enable_ext_registers();
        }
        select_register_byte_phase(static_cast<uint8_t>(n));
        port_out_word(port_at(port_ext_data), v);
    }
    board_state->reg_mirror[n] = value;
}

void board_enable_ext_registers()
{
    if (board_state->plus_model == 0) {
        return;
    }
    uint8_t value = read_register_144();
    board_state->reg_mirror[register_144] = static_cast<int16_t>(value | ext_open_bit);
    // Still in the data phase: the byte goes to register 144.
    port_out_byte(port_at(port_register),
                  static_cast<uint8_t>(board_state->reg_mirror[register_144]));
}

void board_write_control(uint16_t value)
{
    board_state->control = value;
    port_out_word(port_at(port_control), value);
    board_state->port_image[image_index(port_control)] = static_cast<uint8_t>(value);
    board_state->port_image[image_index(port_control) + 1] = static_cast<uint8_t>(value >> 8);
}

void board_write_port800(uint16_t value)
{
    board_state->port800 = value;
    port_out_word(port_at(port_800), value);
    board_state->port_image[image_index(port_800)] = static_cast<uint8_t>(value);
    board_state->port_image[image_index(port_800) + 1] = static_cast<uint8_t>(value >> 8);
}

void board_set_port400_bit0(int16_t value)
{
    if (board_state->board_type != 32) {
        return;
    }
    write_byte_register(port_400, &board_state->port400, 0x01, static_cast<uint16_t>(value & 1));
}

void board_set_c_level(int16_t value)
{
    board_state->c_level = static_cast<int16_t>(value & 31);
    write_byte_register(port_400, &board_state->port400, 0x3E,
                        static_cast<uint16_t>(board_state->c_level << 1));
}

void board_set_r_option(int16_t value)
{
    board_state->r_option = static_cast<int16_t>(value & 1);
    write_byte_register(port_400, &board_state->port400, 0x40,
                        static_cast<uint16_t>(board_state->r_option << 6));
}

void board_set_h_level(int16_t value)
{
    board_state->h_level = static_cast<int16_t>(value & 31);
    write_byte_register(port_402, &board_state->port402, 0x1F,
                        static_cast<uint16_t>(board_state->h_level));
    if (board_state->plus_model != 0) {
        int16_t& mirror = board_state->reg_mirror[register_230];
        mirror = static_cast<int16_t>((mirror & 0xE0) | board_state->h_level);
    }
}

void board_set_s_level(int16_t value)
{
    board_state->s_level = static_cast<int16_t>(value & 7);
    write_byte_register(port_402, &board_state->port402, 0xE0,
                        static_cast<uint16_t>(board_state->s_level << 5));
}

void board_set_port403(int16_t value)
{
    board_state->port403 = value;
    if (board_state->plus_model != 0) {
        board_write_reg(register_130, value);
    } else {
        port_out_byte(port_at(port_403), static_cast<uint8_t>(value));
    }
    board_state->port_image[image_index(port_403)] = static_cast<uint8_t>(value);
}
