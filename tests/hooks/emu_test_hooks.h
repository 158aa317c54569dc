// Test hooks of the emulated board: put a board in place of the one the
// environment configures, capture its trace in a string, script its status
// port.  Only tests, fuzz targets and benchmarks link them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Puts a board of the named model (as KALVO_SIM spells it) at the given
// addresses into its power-up state, with its frame buffer, in place of the
// environment's configuration; false for an unknown name (or no memory for
// the frame buffer), which gives no board.
bool emu_setup(const char* model, uint16_t io_base, uint16_t segment);
// Appends every trace line to *sink (null: stop).
void emu_trace_to_string(std::string* sink);
// The next status reads at +0xC00 answer these bytes in turn; afterwards the
// emulated retrace clock resumes.
void emu_script_status(const uint8_t* values, size_t count);

// The driver's accesses, made directly to the process's board (as its back
// end's record makes them), for tests that drive the board without it.
uint8_t emu_in_byte(uint16_t port);
uint16_t emu_in_word(uint16_t port);
void emu_out_byte(uint16_t port, uint8_t value);
void emu_out_word(uint16_t port, uint16_t value);
void emu_window_write(uint16_t segment, uint16_t offset, const uint8_t* source, size_t count);
void emu_window_read(uint16_t segment, uint16_t offset, uint8_t* destination, size_t count);
