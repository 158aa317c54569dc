// The KALVO board driver.  Every operation works on the records behind
// board_state and c8_state; none may run before board_init.
#pragma once

#include <cstdint>

#include "board_state.h"

// The port at `offset` from the board's io_base.
inline uint16_t board_port(uint16_t offset)
{
    return static_cast<uint16_t>(board_state->io_base + offset);
}

// Register access and single-register setters (board_registers.cpp).
int16_t board_read_reg(int16_t number);
void board_write_reg(int16_t number, int16_t value);
void board_enable_ext_registers();
void board_write_control(uint16_t value);
void board_write_port800(uint16_t value);
void board_set_port400_bit0(int16_t value);
void board_set_c_level(int16_t value);
void board_set_r_option(int16_t value);
void board_set_h_level(int16_t value);
void board_set_s_level(int16_t value);
void board_set_port403(int16_t value);

// Configuration from KALVO, KALVO+ and KALVOSET (board_env.cpp).
int16_t board_env_address(uint16_t* io_base, uint16_t* mem_segment);
void board_env_plus(BoardState* state);
void board_env_settings(int16_t* requested_type, int16_t* x_adjust, int16_t* y_adjust,
                        int16_t* display_lines, int16_t* g_option, int16_t* interlace,
                        int16_t* c_level, int16_t* s_level, int16_t* h_level,
                        int16_t* r_option, int16_t* bv_option, int16_t* e_option,
                        int16_t* o_level, int16_t* a_level, int16_t* l_option,
                        int16_t* l_interlace);
int16_t env_number(const char* position, const char** end);

// Board type detection (board_probe.cpp).
int16_t board_probe_type(uint16_t io_base, uint16_t mem_segment);
int16_t board_probe_c8(uint16_t io_base);

// Start and stop (board_init.cpp).
int16_t board_init(int16_t requested_type);
void board_end();
void board_load_base_registers();
void board_load_timing(int16_t set);

// Display mode, timing and windows (board_display.cpp).
uint16_t board_read_port_stable(uint16_t port);
int16_t board_wait_retrace();
void board_set_h_window(int16_t start, int16_t end);
void board_set_v_window(int16_t first, int16_t last);
void board_set_interlace(int16_t value);
void board_set_colour_value(const uint32_t* value);
void board_set_mode_e(int16_t e);

// Frame-buffer row write (board_row.cpp).
void board_pixel_address(int16_t x, int16_t y, uint16_t* offset, uint16_t* bank);
void board_select_bank(int16_t bank);
void board_put_row(const uint8_t* buffer, int16_t x0, int16_t x1, int16_t y);

// Zoom and pan (board_zoom.cpp).
int16_t board_zoom_factor();
void board_set_coarse_pan(int16_t value);
int16_t board_set_zoom(int16_t zoom, int16_t x, int16_t y);
int16_t board_set_pan(int16_t x, int16_t y);

// C8 controls (board_c8.cpp).
void board_c8_select_reg(int16_t index);
void board_c8_set_mode_bits(int16_t value);
void board_c8_write_reg(int16_t index, int16_t value);
void board_c8_set_reg4(int16_t value);
void board_c8_set_reg5(int16_t value);
void board_c8_set_reg6_low(int16_t value);
void board_c8_set_reg6_high(int16_t value);
void board_c8_set_reg3_field(int16_t value);
void board_set_mode_v(int16_t value);
void board_c8_restore();
