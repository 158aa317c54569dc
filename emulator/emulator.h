// The emulated KALVO board that stands behind the port and window access
// layer on machines without a board.  The board is configured from the
// environment on its first access:
//   KALVO_SIM           model: 8, c8, 16, 24, 32 (optionally with "+"), none
//   KALVO_SIM_PORT      base port (hex, default 0x220)
//   KALVO_SIM_SEGMENT   window segment (hex, default 0xA000)
//   KALVO_SIM_TRACE     file that receives one line per access
//   KALVO_SIM_DUMP      file that receives the raw frame buffer at exit
//   KALVO_SIM_SNAPSHOT  PNG of the displayed picture at exit
//   KALVO_SIM_DISPLAY   "term": the picture drawn on standard error at exit
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int16_t emu_model_none = 0;
constexpr int16_t emu_model_c8 = -8;
constexpr size_t emu_bank_bytes = 32768;
constexpr size_t emu_bank_count = 256;
constexpr size_t emu_frame_bytes = emu_bank_bytes * emu_bank_count;

// Entry points of the access layer.
uint8_t emu_in_byte(uint16_t port);
uint16_t emu_in_word(uint16_t port);
void emu_out_byte(uint16_t port, uint8_t value);
void emu_out_word(uint16_t port, uint16_t value);
void emu_window_write(uint16_t segment, uint16_t offset, const uint8_t* source, size_t count);
void emu_window_read(uint16_t segment, uint16_t offset, uint8_t* destination, size_t count);

// Test hooks.  emu_setup puts a board of the named model (as KALVO_SIM
// spells it) at the given addresses into its power-up state, in place of the
// environment's configuration; it returns false for an unknown name, which
// gives no board.
bool emu_setup(const char* model, uint16_t io_base, uint16_t segment);
// Appends every trace line to *sink (null: stop).
void emu_trace_to_string(std::string* sink);
// The next status reads at +0xC00 answer these bytes in turn; afterwards the
// emulated retrace clock resumes.
void emu_script_status(const uint8_t* values, size_t count);
