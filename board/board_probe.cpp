// Board type detection: a write/read-back test on two frame-buffer words
// under the write mask at +0x800, then a C8 register test for 8-bit answers.
// Raw port accesses only; no BoardState mirror is read or updated.
#include <cstdint>

#include "board.h"
#include "port_io.h"

namespace {

constexpr uint16_t port_400 = 0x400;
constexpr uint16_t port_402 = 0x402;
constexpr uint16_t port_800 = 0x800;
constexpr uint16_t port_802 = 0x802;
constexpr uint16_t port_control = 0xC00;

constexpr uint16_t probe_mask = 0x7FFE;

uint16_t read_window_word(uint16_t segment, uint16_t offset)
{
    uint8_t bytes[2];
    window_read(segment, offset, bytes, sizeof bytes);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void write_window_word(uint16_t segment, uint16_t offset, uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    window_write(segment, offset, bytes, sizeof bytes);
}

// Selects C8 register 7 with mode bits 2, writes 125 into it, then selects
// C8 register 8: sent in full before every access of the C8 test.
void c8_select_sequence(uint16_t io_base)
{
    port_out_byte(static_cast<uint16_t>(io_base + port_400), 0x72);
    port_out_byte(static_cast<uint16_t>(io_base + port_402), 0x7D);
    port_out_byte(static_cast<uint16_t>(io_base + port_400), 0x82);
}

uint8_t c8_read(uint16_t io_base)
{
    c8_select_sequence(io_base);
    return port_in_byte(static_cast<uint16_t>(io_base + port_802));
}

void c8_write(uint16_t io_base, uint8_t value)
{
    c8_select_sequence(io_base);
    port_out_byte(static_cast<uint16_t>(io_base + port_402), value);
}

} // namespace

int16_t board_probe_c8(uint16_t io_base)
{
    uint8_t saved = c8_read(io_base);
    c8_write(io_base, 0);
    if (c8_read(io_base) != 0) {
        return 8;
    }
    c8_write(io_base, 0x7F);
    if (c8_read(io_base) != 0x7F) {
        return 8;
    }
    c8_write(io_base, saved);
    return -8;
}

int16_t board_probe_type(uint16_t io_base, uint16_t mem_segment)
{
    const uint16_t control = static_cast<uint16_t>(io_base + port_control);
    const uint16_t mask = static_cast<uint16_t>(io_base + port_800);

    port_out_byte(control, 1);
    port_out_word(mask, 0);
    uint16_t saved0 = read_window_word(mem_segment, 0);
    uint16_t saved2 = read_window_word(mem_segment, 2);
    write_window_word(mem_segment, 0, 0xFFFF);
    write_window_word(mem_segment, 2, 0xFFFF);
    port_out_word(mask, probe_mask);
    write_window_word(mem_segment, 0, 0x0000);
    write_window_word(mem_segment, 2, 0x0000);
    port_out_word(mask, 0);

    int16_t result = -1;
    uint16_t r0 = read_window_word(mem_segment, 0);
    if (r0 == 0xFEFE) {
        result = board_probe_c8(io_base);
    } else if (r0 == 0x7FFE) {
        result = 16;
    } else if (r0 == 0xFFFC) {
        uint16_t r2 = read_window_word(mem_segment, 2);
        if (r2 == 0x7FFF) {
            result = 32;
        } else if (r2 == 0xFFFF) {
            result = 24;
        }
    }

    port_out_word(mask, 0);
    write_window_word(mem_segment, 0, saved0);
    write_window_word(mem_segment, 2, saved2);
    port_out_byte(control, 0);
    return result;
}
