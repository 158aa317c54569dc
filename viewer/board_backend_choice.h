// minishow's choice of what stands behind the board driver, by KALVO_IO:
// unset, empty or "emulated" for the emulated board, "ports" for the
// machine's own ports and memory (x86 Linux).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "kalvo_io.h"

struct BoardBackendChoice {
    const KalvoIo* io; // the record to give the driver; null reaches nothing
    // For the message when no board answered at io_base with its window at
    // segment: where the accesses went instead; empty when no access could
    // be had, whose cause the record's open named.
    std::string (*reach_text)(uint16_t io_base, uint16_t segment);
    // The emulated board's outputs (null for the other back ends), called
    // with the record's context: hold_outputs before the first access,
    // file_shown once the file being shown is known (null: none is), so
    // that no output replaces it.
    void (*hold_outputs)(void* context);
    void (*file_shown)(void* context, const struct stat* file);
};

// The back end KALVO_IO names.  For an unknown value one line on standard
// error names it, and there is no record: the driver reaches nothing.
BoardBackendChoice board_backend_from_environment();
