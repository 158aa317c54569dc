// The KALVO board's register map: port offsets from io_base, the bits of
// the control word, the indexed and C8 register numbers and the byte image
// of the ports.  Shared by the driver, the real-port back end, the emulated
// board and its monitor.
#pragma once

#include <cstdint>

// ---- Ports, as offsets from io_base ----
// +0x000, +0x002 word write: colour value bits 0-15 and 16-31.
constexpr uint16_t kalvo_port_colour_low = 0x000;
constexpr uint16_t kalvo_port_colour_high = 0x002;
// +0x400 byte write: bit 0, c_level (bits 1-5), r_option (6), setting V (7);
// on the C8 model also the C8 mode byte.
constexpr uint16_t kalvo_port_levels = 0x400;
// +0x401 byte: a register number while control bit 6 is 0, its data while
// it is 1; the plus model reads register 144 here.
constexpr uint16_t kalvo_port_register = 0x401;
// +0x402 byte write: h_level (bits 0-4), s_level (5-7); on the C8 model
// also the data of the selected C8 register.
constexpr uint16_t kalvo_port_fine_levels = 0x402;
// +0x403 byte write: the vertical start, on boards without the plus model.
constexpr uint16_t kalvo_port_v_start = 0x403;
// +0x800 word write: the write-protect mask of window writes.
constexpr uint16_t kalvo_port_write_mask = 0x800;
// +0x801 byte: the plus model's read-back latch.
constexpr uint16_t kalvo_port_plus_test = 0x801;
// +0x802 byte write: the bank the window shows; the C8 model reads the
// selected C8 register here.
constexpr uint16_t kalvo_port_bank = 0x802;
// +0xC00 word or byte write: the control word; byte read: the status.
constexpr uint16_t kalvo_port_control = 0xC00;
// +0xC02 word: the data of an extended register (plus model).
constexpr uint16_t kalvo_port_ext_data = 0xC02;

// The board decodes these bits of the offset from io_base: four blocks of
// four ports at +0x000, +0x400, +0x800 and +0xC00.
constexpr uint16_t kalvo_port_decode = 0x0C03;
constexpr uint16_t kalvo_port_block_count = 4;
constexpr uint16_t kalvo_port_block_ports = 4;
constexpr uint16_t kalvo_port_block_step = 0x400;

// Fields of the byte at +0x400 (other models than C8 for bit 7).
constexpr uint16_t kalvo_levels_bit0 = 0x01; // bit 0, on the 32-bit board only
constexpr uint16_t kalvo_levels_c = 0x3E;    // bits 1-5: c_level
constexpr int kalvo_levels_c_shift = 1;
constexpr uint16_t kalvo_levels_r = 0x40; // bit 6: r_option
constexpr int kalvo_levels_r_shift = 6;
constexpr uint16_t kalvo_levels_v = 0x80; // bit 7: setting V
constexpr int kalvo_levels_v_shift = 7;
// Fields of the byte at +0x402.
constexpr uint16_t kalvo_fine_h = 0x1F; // bits 0-4: h_level
constexpr uint16_t kalvo_fine_s = 0xE0; // bits 5-7: s_level
constexpr int kalvo_fine_s_shift = 5;

// ---- The 32 KB memory window ----
constexpr uint16_t kalvo_window_bytes = 0x8000;

// ---- Bits of the control word at +0xC00 ----
constexpr uint16_t kalvo_control_enable = 0x0001;     // bit 0: set at start, cleared at the end
constexpr uint16_t kalvo_control_bit1 = 0x0002;       // bit 1: cleared at the end
constexpr uint16_t kalvo_control_interlace = 0x0004;  // bit 2: cleared by the interlace setter
constexpr uint16_t kalvo_control_data_phase = 0x0040; // bit 6: +0x401 carries data, not a number
constexpr uint16_t kalvo_control_value_bit8 = 0x0080; // bit 7: bit 8 of a primary register's value
constexpr uint16_t kalvo_control_coarse_pan = 0x0300; // bits 8-9: coarse pan, 64 units a step
constexpr int kalvo_control_coarse_pan_shift = 8;
constexpr uint16_t kalvo_control_zoom = 0x0C00; // bits 10-11: zoom code, factor 1 << code
constexpr int kalvo_control_zoom_shift = 10;
constexpr uint16_t kalvo_control_bit15 = 0x8000; // bit 15: letter G; the C8 restore

// ---- Indexed registers ----
constexpr int kalvo_register_count = 256;
constexpr int kalvo_primary_below = 22;        // 0 to 21 are primary, and so is 144
constexpr int16_t kalvo_reg_h_start = 0;       // horizontal window start, base of the fine pan
constexpr int16_t kalvo_reg_h_end = 1;         // horizontal window end
constexpr int16_t kalvo_reg_v_first = 2;       // first displayed line
constexpr int16_t kalvo_reg_v_last = 3;        // last displayed line
constexpr int16_t kalvo_reg_mode_a = 4;        // 352 standard, 363 in mode E
constexpr int16_t kalvo_reg_mode_b = 5;        // 1 standard, 17 in mode E
constexpr int16_t kalvo_reg_fine_pan = 8;      // window start minus the fine pan
constexpr int16_t kalvo_reg_h_start_copy = 9;  // copy of the window start
constexpr int16_t kalvo_reg_v_first_copy = 10; // copy of register 2
constexpr int16_t kalvo_reg_v_last_copy = 11;  // copy of register 3
constexpr int16_t kalvo_reg_interlace = 20;    // interlace value 0 to 3
constexpr int16_t kalvo_reg_v_start = 130;     // plus model: vertical start (in place of +0x403)
constexpr int16_t kalvo_reg_format = 144;      // pixel format (bits 0-2), extended access (bit 3)
constexpr int16_t kalvo_reg_colour = 224;      // plus model: 224 to 227 copy the colour bytes
constexpr int16_t kalvo_reg_h_level = 230;     // plus model: bits 0-4 copy h_level
constexpr int16_t kalvo_reg_geometry = 232;    // plus model: memory geometry (bits 0-6)

// Register 144, the pixel format register.
constexpr uint16_t kalvo_format_bits = 0x07;     // bits 0-2: pixel format
constexpr uint16_t kalvo_format_32 = 3;          // 4 bytes a pixel (32-bit board, 2048 columns)
constexpr uint16_t kalvo_format_16 = 5;          // 5-5-5 words
constexpr uint16_t kalvo_format_ext_open = 0x08; // bit 3: extended registers open
constexpr uint16_t kalvo_format_plus_set = 0x10; // bit 4: set when the plus model is programmed

// Register 232, the geometry register: bits 0-6 by format, bit 7 kept.
constexpr uint16_t kalvo_geometry_keep = 0x80;
constexpr uint16_t kalvo_geometry_32 = 0x6F;
constexpr uint16_t kalvo_geometry_16 = 0x4D;

// ---- C8 registers, through the mode byte at +0x400 and data at +0x402 ----
constexpr int kalvo_c8_register_count = 16;
constexpr int kalvo_c8_index_shift = 4;           // mode byte bits 4-7: the selected C8 register
constexpr uint16_t kalvo_c8_mode_bits = 0x03;     // mode byte bits 0-1
constexpr uint16_t kalvo_c8_mode_standard = 0x08; // mode byte bit 3: set outside mode E
constexpr int16_t kalvo_c8_reg_v = 3;             // bit 6 setting V, bits 4-5 a 2-bit field
constexpr int16_t kalvo_c8_reg_a = 4;             // KALVOSET A
constexpr int16_t kalvo_c8_reg_o = 5;             // KALVOSET O
constexpr int16_t kalvo_c8_reg_fields = 6;        // two 3-bit fields, bits 0-2 and 4-6

// ---- The driver's byte image of the ports ----
constexpr int kalvo_port_image_entries = 16;

// The image entry of a port offset: four entries a block.
constexpr int kalvo_image_entry(uint16_t offset) {
    return ((offset >> 10) * kalvo_port_block_ports) + (offset & 3);
}
