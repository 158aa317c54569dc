// Writing a run of pixels of one frame-buffer row through the 32 KB window.
#include <cstddef>
#include <cstdint>

#include "board_internal.h"
#include "port_io.h"

// Bits of y lost in the 16-bit address are covered by the bank. With pixel_shift 1, x 10 and y 100
// give offset 4116 (row 4 of the bank, byte 20) and bank 3. The shift must not exceed 6.
void board_pixel_address(int16_t x, int16_t y, uint16_t* offset, uint16_t* bank) {
    uint16_t shift = static_cast<uint16_t>(board_state->pixel_shift & 0xFF);
    uint16_t ux = static_cast<uint16_t>(x);
    uint16_t uy = static_cast<uint16_t>(y);
    uint16_t address = static_cast<uint16_t>((ux & 0x1FFu) | static_cast<uint16_t>(uy << 9));
    uint16_t row_bank = static_cast<uint16_t>(uy & 0x0FFFu);
    *offset = static_cast<uint16_t>(static_cast<uint16_t>(address << shift) & 0x7FFFu);
    *bank = static_cast<uint16_t>(row_bank >> (6 - shift));
}

void board_select_bank(int16_t bank) {
    // A bank of -1 matches no real bank, so the first selection reaches the port.
    if (bank == board_state->bank) return;
    uint8_t low = static_cast<uint8_t>(bank);
    port_out_byte(board_port(kalvo_port_bank), low);
    board_state->bank = bank;
    board_state->port_image[kalvo_image_entry(kalvo_port_bank)] = low;
}

// Both ends are included: 10 to 19 at 2 bytes a pixel copies 20 bytes. The bank is selected once,
// so the run must stay within its 512-pixel row.
void board_put_row(const uint8_t* buffer, int16_t x0, int16_t x1, int16_t y) {
    uint16_t offset = 0;
    uint16_t bank = 0;
    board_pixel_address(x0, y, &offset, &bank);
    board_select_bank(static_cast<int16_t>(bank));
    uint16_t pixels = static_cast<uint16_t>(x1 - x0 + 1);
    uint16_t count = static_cast<uint16_t>(pixels << (board_state->pixel_shift & 0xFF));
    // An empty run selects its bank but copies nothing.
    if (count == 0) return;
    window_write(board_state->mem_segment, offset, buffer, count);
}
