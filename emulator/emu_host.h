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

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "emu_device.h"
#include "emu_output_files.h"
#include "emu_trace.h"

struct EmuHost {
    bool configured; // false until the first access (or a test) set the board up
    EmuDevice device;
    EmuTrace trace;
    // The trace file opened at the next configuration is held until the
    // file being shown is known (emu_host_file_shown).
    bool hold_outputs;
    EmuShownFile shown; // no output (trace, dump, snapshot) may be this file
};

// The accesses of the driver to the board of `host` (the process's one),
// which the first of them sets up from the environment.
uint8_t emu_host_in_byte(EmuHost& host, uint16_t port);
uint16_t emu_host_in_word(EmuHost& host, uint16_t port);
void emu_host_out_byte(EmuHost& host, uint16_t port, uint8_t value);
void emu_host_out_word(EmuHost& host, uint16_t port, uint16_t value);
void emu_host_window_write(EmuHost& host, uint16_t segment, uint16_t offset,
                           const uint8_t* source, size_t count);
void emu_host_window_read(EmuHost& host, uint16_t segment, uint16_t offset, uint8_t* destination,
                          size_t count);

// Before the first access: the trace is to be held until the file being
// shown is known.
void emu_host_hold_outputs(EmuHost& host);
// The file being shown (null: none will be): the held trace is released,
// and no output of the run may be that file.
void emu_host_file_shown(EmuHost& host, const struct stat* file);

// Configures the board from KALVO_SIM, KALVO_SIM_PORT, KALVO_SIM_SEGMENT and
// KALVO_SIM_TRACE, as the first access does (again after the environment
// changed); the exit handler is registered once.
void emu_configure_from_environment();

// The process's one board as it is, configured or not.  It is process-wide
// because the fatal signals flush its trace and the exit handler writes its
// dump, snapshot and preview; the driver reaches it only through the back
// end's record, which carries it as its context (emu_backend.h).
EmuHost& emu_host();
const EmuDevice& emu_device();

// A KALVO_SIM model name, letters in either case, with the optional "+" of
// the plus model; false when it is not one.
bool emu_parse_model(const char* text, int16_t* model, bool* plus);
