// Port and memory-window access: the only way the driver reaches the board.
// On this machine the functions reach the emulated board in the process; a
// real-hardware backend would stand behind the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

uint8_t port_in_byte(uint16_t port);
uint16_t port_in_word(uint16_t port);
void port_out_byte(uint16_t port, uint8_t value);
void port_out_word(uint16_t port, uint16_t value);

// Block copies between ordinary memory and segment:offset, as single-byte
// accesses in ascending address order (the offset wraps at 64 KB).
void window_write(uint16_t segment, uint16_t offset, const uint8_t* source, size_t count);
void window_read(uint16_t segment, uint16_t offset, uint8_t* destination, size_t count);
