// What the emulated board displays, decoded from the values the driver
// wrote to it (never from the driver's own records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "emu_device.h"

// The part of the frame buffer the board shows.  Units are the board's
// display units: 2 pixels across, 2 frame-buffer rows down.
struct EmuView {
    int zoom;        // 1, 2, 4 or 8, from control bits 10-11
    int pan_unit;    // first visible unit across, 0..255
    int bottom_unit; // frame-buffer unit shown on the bottom line (may be negative)
    int lines;       // displayed lines: register 3 - register 2 (0 when not positive)
    int pixel_bytes; // bytes per frame-buffer pixel: 1 grey, 2 5-5-5, 4 blue-green-red
};

// An 8-bit RGB picture, top row first.
struct EmuPicture {
    int width;
    int height;
    std::vector<uint8_t> rgb; // width * height * 3 bytes
};

constexpr int emu_screen_units = 256; // display units across and addressable units down
constexpr int emu_row_pixels = 512;   // pixels in a frame-buffer row
constexpr int emu_frame_rows = 4096;  // rows the board addresses (12-bit row counter)

EmuView emu_decode_view(const EmuDevice& board);
// The picture of `view`: 512 columns and 2 * lines rows, every visible
// frame-buffer pixel magnified zoom times, lowest visible row at the bottom.
void emu_render_picture(const EmuDevice& board, const EmuView& view, EmuPicture& picture);
// The colour of frame-buffer pixel (column, row), rows taken modulo 4096
// and columns modulo 512.
void emu_pixel_rgb(const EmuDevice& board, int pixel_bytes, int column, int row, uint8_t rgb[3]);

// Writes the picture as an 8-bit RGB PNG to `path`, replacing a regular
// file only as a whole (its permission bits kept, a new one mode 0644 less
// the umask) and writing into a device or FIFO as it is; false with
// `cause` set on failure, leaving no temporary file.
bool emu_write_png(const char* path, const EmuPicture& picture, std::string& cause);
// Draws the picture on `out` with 24-bit colour half-block characters,
// shrunk by a whole factor until it is at most `columns` wide.
void emu_draw_terminal(FILE* out, const EmuPicture& picture, int columns);
// COLUMNS (at most 65535, the widest a terminal can be), else the width of
// the terminal on standard error, else 80.
int emu_terminal_columns();
