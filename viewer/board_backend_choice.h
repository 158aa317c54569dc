// minishow's choice of what stands behind the board driver, by KALVO_IO:
// unset, empty or "emulated" for the emulated board, "ports" for the
// machine's own ports and memory (x86 Linux).
#pragma once

#include <cstdint>
#include <string>

#include "kalvo_io.h"

struct BoardBackendChoice {
    const KalvoIo* io; // the record to give the driver
    // For the message when no board answered at io_base with its window at
    // segment: where the accesses went instead; empty when no access could
    // be had, whose cause the record's open named.
    std::string (*reach_text)(uint16_t io_base, uint16_t segment);
};

// The back end KALVO_IO names.  An unknown value chooses a record whose
// open names the value on standard error and gives no access.
BoardBackendChoice board_backend_from_environment();
