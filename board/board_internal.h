// The driver's internals: register access, the setters of single fields,
// the environment readers, detection and the steps of board_init.  The
// driver's own files and the tests use them; programs use board.h.
#pragma once

#include <cstdint>

#include "board.h"

// The port at `offset` from the board's io_base.
inline uint16_t board_port(uint16_t offset) {
    return static_cast<uint16_t>(board_state->io_base + offset);
}

// ---- Register access and single-field setters (board_registers.cpp) ----
// Reads indexed register `number` (the plus model only); -1 without it or
// past register 255.
int16_t board_read_reg(int16_t number);
// Writes indexed register `number`: a primary one (0-21, 144) in two phases
// through +0x401, an extended one through +0xC02 on the plus model only;
// the value is kept in reg_mirror either way.
void board_write_reg(int16_t number, int16_t value);
// Opens the plus model's extended registers: sets bit 3 of register 144.
void board_enable_ext_registers();
// Sets the whole control word at +0xC00 (and its copy in `control`).
void board_write_control(uint16_t value);
// Sets the window's write-protect mask, the word at +0x800: a set bit
// keeps the frame-buffer bit it covers from window writes, so that a write
// changes only the bits asked for (detection writes through it too).  The word is kept in `port800` and port_image, as the
// port cannot be read back; the name is the board's own, after its port.
void board_write_port800(uint16_t value);
// Sets bit 0 of the byte at +0x400, on the 32-bit board only.
void board_set_port400_bit0(int16_t value);
// Sets the C level (KALVOSET C, 0 to 31) in bits 1-5 of the byte at +0x400.
void board_set_c_level(int16_t value);
// Sets the R option (KALVOSET R, 0 or 1) in bit 6 of the byte at +0x400.
void board_set_r_option(int16_t value);
// Sets the H level (KALVOSET H, 0 to 31) in bits 0-4 of the byte at +0x402.
void board_set_h_level(int16_t value);
// Sets the S level (KALVOSET S, 0 to 7) in bits 5-7 of the byte at +0x402.
void board_set_s_level(int16_t value);
// Sets the vertical start of the display: the byte at +0x403, or register
// 130 on the plus model.
void board_set_port403(int16_t value);

// ---- Configuration from KALVO, KALVO+ and KALVOSET (board_env.cpp) ----
// The port base and window segment KALVO gives; 0 (nothing stored) when it
// is not set, else 1.
int16_t board_env_address(uint16_t* io_base, uint16_t* mem_segment);
// Memory geometry from KALVO+ and the plus-model test at +0x801; programs
// the plus model's pixel format and geometry when it answers.
void board_env_plus(BoardState* state);
// The KALVOSET letters, each stored in its field when its value is valid.
void board_env_settings(int16_t* requested_type, int16_t* x_adjust, int16_t* y_adjust,
                        int16_t* display_lines, int16_t* g_option, int16_t* interlace,
                        int16_t* c_level, int16_t* s_level, int16_t* h_level, int16_t* r_option,
                        int16_t* bv_option, int16_t* e_option, int16_t* o_level, int16_t* a_level,
                        int16_t* l_option, int16_t* l_interlace);
// The decimal number at `position` (blanks and minus signs first); *end is
// set past its digits.
int16_t env_number(const char* position, const char** end);

// ---- Board type detection (board_probe.cpp) ----
// 8, 16, 24, 32 or -8 (C8) from a write-protect test on two window words;
// -1 when no board type answers.
int16_t board_probe_type(uint16_t io_base, uint16_t mem_segment);
// -8 when the C8 registers keep what is written to them, else 8.
int16_t board_probe_c8(uint16_t io_base);

// ---- Steps of start and stop (board_init.cpp) ----
// Loads the fixed values of primary registers 6, 7 and 12 to 19.
void board_load_base_registers();
// Loads timing set 0 on the plus model (display_lines 200, zoom 1).
void board_load_timing(int16_t set);

// ---- Display mode, timing and windows (board_display.cpp) ----
// The byte at `port` once two reads in a row agree; unsettled after 21
// reads, the last one doubled into both bytes.
uint16_t board_read_port_stable(uint16_t port);
// Waits for the status at +0xC00 to go busy and then drop to zero (the
// vertical retrace); 0, or -1 when it never did within the read budget.
int16_t board_wait_retrace();
// Sets the horizontal display window: registers 0 and 1, with the fine-pan
// base (register 8) and the start's copy (register 9).
void board_set_h_window(int16_t start, int16_t end);
// Sets the vertical display window, kept within lines 20 to 261: registers
// 2 and 3 and their copies 10 and 11.
void board_set_v_window(int16_t first, int16_t last);
// Sets the interlace (0 to 3) in register 20 and clears control bit 2.
void board_set_interlace(int16_t value);
// Sets the 32-bit colour value at ports +0x000 and +0x002 (`colour`).
void board_set_colour_value(const uint32_t* value);
// Turns display mode E on (e not 0) or off: the horizontal window,
// registers 4 and 5, the colour value and, on the C8, mode-byte bit 3.
void board_set_mode_e(int16_t e);

// ---- Frame-buffer rows (board_row.cpp) ----
// The window offset and bank of pixel (x, y).
void board_pixel_address(int16_t x, int16_t y, uint16_t* offset, uint16_t* bank);
// Shows `bank` in the window: the byte at +0x802, written only on a change.
void board_select_bank(int16_t bank);

// ---- Pan (board_zoom.cpp) ----
// Sets the coarse pan (0 to 3, 64 units a step) in control bits 8-9.
void board_set_coarse_pan(int16_t value);

// ---- C8 controls (board_c8.cpp) ----
// Selects C8 register `index` (0 to 15) in the high nibble of the C8 mode
// byte at +0x400.
void board_c8_select_reg(int16_t index);
// Sets bits 0-1 of the C8 mode byte at +0x400.
void board_c8_set_mode_bits(int16_t value);
// Writes `value` into C8 register `index` through the data port +0x402.
void board_c8_write_reg(int16_t index, int16_t value);
// Sets the A level (KALVOSET A, 0 to 255) in C8 register 4.
void board_c8_set_reg4(int16_t value);
// Sets the O level (KALVOSET O, 0 to 255) in C8 register 5.
void board_c8_set_reg5(int16_t value);
// Sets the 3-bit field in bits 0-2 of C8 register 6.
void board_c8_set_reg6_low(int16_t value);
// Sets the 3-bit field in bits 4-6 of C8 register 6.
void board_c8_set_reg6_high(int16_t value);
// Sets the 2-bit field in bits 4-5 of C8 register 3 (setting V in bit 6).
void board_c8_set_reg3_field(int16_t value);
// Sets setting V (KALVOSET B or V): bit 6 of C8 register 3 on the C8,
// bit 7 of the byte at +0x400 on the other models.
void board_set_mode_v(int16_t value);
// The C8's end state (letter L): after a retrace, control bit 15, the
// end-of-program interlace and mode bits 0; nothing on other models.
void board_c8_restore();
