// The emulated board as a back end of the driver: the record of access
// functions that reaches the process's one emulated board (emu_host.h),
// whose host is the record's context.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "kalvo_io.h"

// The record to give the driver (board_use_io).  The board is set up from
// the environment (KALVO_SIM...) at its first access, and only then gets its
// frame buffer.
const KalvoIo* emu_backend();

// For the message when no board answered at io_base with its window at
// segment: that no board is emulated, or where the emulated board is and
// which KALVO_SIM_ variables move it there.
std::string emu_backend_reach_text(uint16_t io_base, uint16_t segment);

// For minishow, with the record's context: the trace is held from the
// first access until the file being shown is known, and then no output of
// the board (trace, dump, snapshot) may be that file (null: none is shown).
void emu_backend_hold_outputs(void* context);
void emu_backend_file_shown(void* context, const struct stat* file);
