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
