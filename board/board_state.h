// The driver's two state records: what it knows of the board and a copy of
// everything it has written to it (the registers are write-only).
#pragma once

#include <cstdint>

#include "kalvo_registers.h"

struct BoardState {
    uint16_t mem_segment;    // real-mode segment of the 32 KB window
    uint16_t io_base;        // base of the port block
    int16_t bytes_per_pixel; // 1, 2, 3 or 4
    int16_t lines_per_bank;  // 512-pixel lines per 32 KB bank
    int16_t memory_code;     // memory-size figure of the geometry
    int16_t pixel_shift;     // log2 of the bytes a pixel takes in memory
    uint16_t mem_columns;
    uint16_t mem_rows;
    int16_t plus_model;      // 1 when the plus model answered
    uint16_t control;        // copy of the control register (+0xC00)
    uint16_t port800;        // copy of the word at +0x800
    int16_t memory_mode;     // frame-buffer addressing mode, always 0
    int16_t bank;            // bank last selected, -1 when none
    uint16_t port400;        // copy of the byte at +0x400
    uint16_t port402;        // copy of the byte at +0x402
    uint32_t colour;         // value for ports +0x000 and +0x002
    int16_t port403;         // value last given to board_set_port403
    int16_t pan_x;
    int16_t pan_y;
    int16_t board_type;      // 8, 16, 24, 32, -8 (C8), -1 unknown
    int16_t x_adjust;
    int16_t y_adjust;
    int16_t display_lines;
    int16_t interlace;
    int16_t g_option;
    int16_t c_level;
    int16_t h_level;
    int16_t s_level;
    int16_t r_option;
    int16_t bv_option;
    int16_t e_option;
    int16_t e_mode;
    uint8_t port_image[kalvo_port_image_entries]; // byte image of the ports, by kalvo_image_entry
    int16_t reg_mirror[kalvo_register_count];     // copy of the indexed registers
};

struct C8State {
    int16_t is_c8;
    int16_t o_level;
    int16_t a_level;
    int16_t reg3_bits;
    int16_t mode;            // copy of the C8 mode byte at +0x400
    int16_t reg6_low;
    int16_t reg6_high;
    int16_t l_option;
    int16_t reg_index;
    int16_t l_interlace;
};

// The process's one record of each kind, in static storage, all zero at start.
extern BoardState board_state_record;
extern C8State c8_state_record;

// Set by board_init to the process's one record of each kind.
extern BoardState* board_state;
extern C8State* c8_state;
