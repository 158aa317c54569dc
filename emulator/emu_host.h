// The host around the emulated KALVO board: the process's one board, set up
// from the environment at its first access, its trace, and what happens at
// process exit (the dump, the snapshot, the terminal preview).
//   KALVO_SIM           model: 8, c8, 16, 24, 32 (optionally with "+"), none;
//                       letters in either case
//   KALVO_SIM_PORT      base port (hex, default 0x220)
//   KALVO_SIM_SEGMENT   window segment (hex, default 0xA000)
//   KALVO_SIM_TRACE     file that receives one line per access
//   KALVO_SIM_DUMP      file that receives the raw frame buffer at exit
//   KALVO_SIM_SNAPSHOT  PNG of the displayed picture at exit
//   KALVO_SIM_DISPLAY   "term": the picture drawn on standard error at exit
#pragma once

#include <cstddef>
#include <cstdint>

#include "emu_device.h"
#include "emu_trace.h"

struct EmuHost {
    bool configured; // false until the first access (or a test) set the board up
    EmuDevice device;
    EmuTrace trace;
};

// Entry points of the port and window access layer.
uint8_t emu_in_byte(uint16_t port);
uint16_t emu_in_word(uint16_t port);
void emu_out_byte(uint16_t port, uint8_t value);
void emu_out_word(uint16_t port, uint16_t value);
void emu_window_write(uint16_t segment, uint16_t offset, const uint8_t* source, size_t count);
void emu_window_read(uint16_t segment, uint16_t offset, uint8_t* destination, size_t count);

// Configures the board from KALVO_SIM, KALVO_SIM_PORT, KALVO_SIM_SEGMENT and
// KALVO_SIM_TRACE, as the first access does (again after the environment
// changed); the exit handler is registered once.
void emu_configure_from_environment();

// The process's one board as it is, configured or not: the monitor at exit
// looks at what is there.
EmuHost& emu_host();
const EmuDevice& emu_device();

// A KALVO_SIM model name, letters in either case, with the optional "+" of
// the plus model; false when it is not one.
bool emu_parse_model(const char* text, int16_t* model, bool* plus);
