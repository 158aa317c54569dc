// Board type detection: a write/read-back test on two frame-buffer words
// under the write mask at +0x800, then a C8 register test for 8-bit answers.
// Raw port accesses only; no BoardState mirror is read or updated.
#include <cstdint>

#include "board_internal.h"
#include "port_io.h"

namespace {

constexpr uint16_t probe_mask = 0x7FFE;

uint16_t read_window_word(uint16_t segment, uint16_t offset) {
    uint8_t bytes[2];
    window_read(segment, offset, bytes, sizeof bytes);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void write_window_word(uint16_t segment, uint16_t offset, uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    window_write(segment, offset, bytes, sizeof bytes);
}

// The C8 select sequence, sent in full before every access of the C8 test.
constexpr uint8_t c8_select_7 = 0x72;   // mode byte: C8 register 7, mode bits 2
constexpr uint8_t c8_reg7_value = 0x7D; // 125 into C8 register 7
constexpr uint8_t c8_select_8 = 0x82;   // mode byte: C8 register 8, mode bits 2

void c8_select_sequence(uint16_t io_base) {
    port_out_byte(static_cast<uint16_t>(io_base + kalvo_port_levels), c8_select_7);
    port_out_byte(static_cast<uint16_t>(io_base + kalvo_port_fine_levels), c8_reg7_value);
    port_out_byte(static_cast<uint16_t>(io_base + kalvo_port_levels), c8_select_8);
}

uint8_t c8_read(uint16_t io_base) {
    c8_select_sequence(io_base);
    return port_in_byte(static_cast<uint16_t>(io_base + kalvo_port_bank));
}

void c8_write(uint16_t io_base, uint8_t value) {
    c8_select_sequence(io_base);
    port_out_byte(static_cast<uint16_t>(io_base + kalvo_port_fine_levels), value);
}

} // namespace

int16_t board_probe_c8(uint16_t io_base) {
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

int16_t board_probe_type(uint16_t io_base, uint16_t mem_segment) {
    const uint16_t control = static_cast<uint16_t>(io_base + kalvo_port_control);
    const uint16_t mask = static_cast<uint16_t>(io_base + kalvo_port_write_mask);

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
