// The driver's access to the board: every port and window access goes
// through the KalvoIo record the program gave (board_use_io).  Without one,
// or once its open failed, reads answer all ones and writes go nowhere.
#pragma once

#include <cstddef>
#include <cstdint>

// Tells the record in use where the board is; board_init calls it once the
// addresses are known.  False when it gave no access (its cause is on
// standard error): from then on nothing is reached.
bool port_io_open(uint16_t io_base, uint16_t segment);

uint8_t port_in_byte(uint16_t port);
uint16_t port_in_word(uint16_t port);
void port_out_byte(uint16_t port, uint8_t value);
void port_out_word(uint16_t port, uint16_t value);

// Block copies between ordinary memory and segment:offset, as single-byte
// accesses in ascending address order (the offset wraps at 64 KB).
void window_write(uint16_t segment, uint16_t offset, const uint8_t* source, size_t count);
void window_read(uint16_t segment, uint16_t offset, uint8_t* destination, size_t count);
