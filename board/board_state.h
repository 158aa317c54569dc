// The driver's two state records: what it knows of the board and a copy of
// everything it has written to it (the registers are write-only).
#pragma once

#include <cstdint>

#include "kalvo_registers.h"

struct BoardState {
    uint16_t mem_segment;    // real-mode segment of the 32 KB window (KALVO, default 0xA000)
    uint16_t io_base;        // base of the port block (KALVO, default 0x220)
    int16_t bytes_per_pixel; // bytes of colour in a pixel: 1, 2, 3 or 4 (3 take 4 in memory)
    int16_t lines_per_bank;  // 512-pixel lines per 32 KB bank
    int16_t memory_code;     // memory-size figure of the geometry: 8, 16, 32, 48 or 64
    int16_t pixel_shift;     // log2 of the bytes a pixel takes in memory (a 3-byte pixel takes 4)
    uint16_t mem_columns;    // memory width: KALVO+ C on the plus model, else 512 per pixel byte
    uint16_t mem_rows;       // memory height in rows: KALVO+ R on the plus model, else 512
    int16_t plus_model;      // 1 when the plus model answered the test at +0x801
    uint16_t control;        // copy of the control word (+0xC00)
    // The write-protect mask word at +0x800 (the board's own name, after its
    // port), as last written: the port cannot be read back, so this copy is
    // what the driver knows of which bits a window write may change.
    uint16_t port800;
    int16_t memory_mode;     // frame-buffer addressing mode, always 0
    int16_t bank;            // bank last selected at +0x802, -1 when none
    uint16_t port400;        // copy of the byte at +0x400 (bit 0, C level, R option)
    uint16_t port402;        // copy of the byte at +0x402 (H and S levels)
    uint32_t colour;         // colour value for ports +0x000 and +0x002, kept through mode E
    int16_t port403;         // vertical start last given to board_set_port403
    int16_t pan_x;           // pan position across, in display units of 2 pixels
    int16_t pan_y;           // pan position down, in display units of 2 rows
    int16_t board_type;      // 8, 16, 24, 32, -8 (C8), -1 unknown
    int16_t x_adjust;        // KALVOSET X: the display window moved across, -10 to 10
    int16_t y_adjust;        // KALVOSET Y: lines the display window moves up (down when negative);
                             // after board_init the part of the move past line 20 or 261
    int16_t display_lines;   // KALVOSET P: lines displayed, 200 unless set, at most 241
    int16_t interlace;       // KALVOSET I or N: interlace 0 to 3 (register 20)
    int16_t g_option;        // KALVOSET G: 1 sets control bit 15 at start
    int16_t c_level;         // KALVOSET C: 0 to 31 (+0x400 bits 1-5)
    int16_t h_level;         // KALVOSET H: 0 to 31 (+0x402 bits 0-4)
    int16_t s_level;         // KALVOSET S: 0 to 7 (+0x402 bits 5-7)
    int16_t r_option;        // KALVOSET R: 1 sets +0x400 bit 6
    int16_t bv_option;       // setting V: KALVOSET B gives 0, V gives 1
    int16_t e_option;        // KALVOSET E: 1 asks for display mode E
    int16_t e_mode;          // display mode E in effect (not 0) or the standard mode (0)
    // The last byte written to each port, by kalvo_image_entry: the ports
    // are write-only, so a change of some bits of one starts from here.
    uint8_t port_image[kalvo_port_image_entries];
    // Each indexed register as last written (through +0x401, or +0xC02 on
    // the plus model): most models cannot read them back, so a change of
    // one field starts from this copy.
    int16_t reg_mirror[kalvo_register_count];
};

struct C8State {
    int16_t is_c8;       // 1 on the C8 model
    int16_t o_level;     // KALVOSET O: 0 to 255 (C8 register 5), 50 unless set
    int16_t a_level;     // KALVOSET A: 0 to 255 (C8 register 4), 50 unless set
    int16_t reg3_bits;   // the 2-bit field of C8 register 3 (bits 4-5)
    int16_t mode;        // copy of the C8 mode byte at +0x400
    int16_t reg6_low;    // the 3-bit field in bits 0-2 of C8 register 6
    int16_t reg6_high;   // the 3-bit field in bits 4-6 of C8 register 6
    int16_t l_option;    // KALVOSET L: 1 restores the C8's end state at board_end
    int16_t reg_index;   // C8 register last selected in the mode byte
    int16_t l_interlace; // KALVOSET L's number: the interlace left at the end, 3 unless set
};

// The process's one record of each kind, in static storage, all zero at start.
extern BoardState board_state_record;
extern C8State c8_state_record;

// Set by board_init to the process's one record of each kind.
extern BoardState* board_state;
extern C8State* c8_state;
