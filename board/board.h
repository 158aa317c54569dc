// The KALVO board driver as a program uses it: give it the back end that
// reaches the board, start the board, write rows of pixels, zoom and pan,
// and stop it.  What the driver knows of the board is in board_state.h; its
// internals, which the tests also call, are in board_internal.h.
#pragma once

#include <cstdint>

#include "board_state.h"
#include "kalvo_io.h"

// Gives the driver the record through which it reaches the board from now
// on, closing the one it replaces; null reaches nothing (reads answer all
// ones).  The record must outlive its use.
void board_use_io(const KalvoIo* io);

// Starts the board: reads KALVOSET, KALVO and KALVO+, opens the back end at
// the board's addresses, detects the board type unless requested_type (8,
// 16, 24, 32 or -8 for the C8) or the letter T names it, and loads every
// register; 0, or -1 when the board shows no retrace (no board).
int16_t board_init(int16_t requested_type);
// Leaves the board quiet before the program exits (display off, the plus
// model's timing and the C8's end state restored); only after board_init.
void board_end();

// Writes pixels x0 to x1 of frame-buffer row y from `buffer`, which holds
// them in the board's pixel size (board_state->bytes_per_pixel, 4 for 3).
void board_put_row(const uint8_t* buffer, int16_t x0, int16_t x1, int16_t y);

// Magnifies the display by 1, 2, 4 or 8 (the largest not above zoom) and
// pans to (x, y); the result of board_set_pan.
int16_t board_set_zoom(int16_t zoom, int16_t x, int16_t y);
// Pans the display to frame-buffer pixel (x, y), moved back as far as
// needed for the visible part to stay within the 256 display units; 1 when
// it had to move or mode E allows no pan, else 0.
int16_t board_set_pan(int16_t x, int16_t y);
// The magnification the control word holds: 1, 2, 4 or 8.
int16_t board_zoom_factor();
