// The one-line progress display of a batch run on standard error: files
// done of those known so far, the rate and the failures, redrawn at most ten
// times a second, erased before any output line and at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output_buffer.h"

enum ProgressChoice {
    progress_automatic, // shown when standard error is a terminal and standard output is not
    progress_forced,    // --progress
    progress_off,       // --no-progress
};

struct BatchProgress {
    const char* program;
    int descriptor;         // where the display goes (standard error)
    bool drawn;             // the display is on the terminal now
    uint64_t started_ns;    // CLOCK_MONOTONIC
    uint64_t last_drawn_ns; // 0 before the first drawing
    size_t known;
    size_t done;
    size_t failed;
    bool write_failed; // the display could not be written: it is given up
};

// True when the display is to be shown for this choice (standard error 2,
// standard output 1).
bool progress_wanted(ProgressChoice choice);

// Starts the display for the lines written to `output`: it is erased before
// any of them goes out.
void progress_start(BatchProgress& progress, const char* program, OutputBuffer& output);
// The run's figures changed (an item was written): redraws the display when
// it last did so at least a tenth of a second ago, writing out what is
// pending in `output` first.
void progress_update(BatchProgress& progress, OutputBuffer& output, size_t known, size_t done,
                     size_t failed);
// Redraws with the figures it has, when a tenth of a second passed.
void progress_tick(BatchProgress& progress, OutputBuffer& output);
// Writes out what is pending and erases the display for good.
void progress_end(BatchProgress& progress, OutputBuffer& output);
