// Port and memory-window access: the only way the driver reaches the board.
// KALVO_IO chooses what stands behind it: the emulated board in the process
// (unset, empty or "emulated") or the machine's own ports and physical
// memory ("ports", x86 Linux).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads KALVO_IO and opens the chosen back end for a board at io_base with
// its window at segment:0000; board_init calls it once the addresses are
// known.  Until then accesses reach the emulated board.  When real access
// cannot be had, one line on standard error names the cause and the remedy,
// and from then on reads answer all ones and writes go nowhere.
void port_io_open(uint16_t io_base, uint16_t segment);

// For the message when no board answered at io_base with its window at
// segment: where the accesses went instead (the emulated board's place, and
// how to move it there; that no board is emulated; the machine's ports).
// Empty when no access could be had, whose cause port_io_open named.
std::string port_io_reach_text(uint16_t io_base, uint16_t segment);

uint8_t port_in_byte(uint16_t port);
uint16_t port_in_word(uint16_t port);
void port_out_byte(uint16_t port, uint8_t value);
void port_out_word(uint16_t port, uint16_t value);

// Block copies between ordinary memory and segment:offset, as single-byte
// accesses in ascending address order (the offset wraps at 64 KB).
void window_write(uint16_t segment, uint16_t offset, const uint8_t* source, size_t count);
void window_read(uint16_t segment, uint16_t offset, uint8_t* destination, size_t count);
