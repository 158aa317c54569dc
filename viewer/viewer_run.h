// The minishow run: board start, file checks, stamp, zoom, board restore.
#pragma once

#include <cstdint>

#include "reader/source.h"

// Runs minishow once with the given arguments and returns the exit status
// (always 0, but 1 when --help or --version could not write its text).  Closes the file it opened and restores the board on every
// way out after the banner, so it can be called again in the same process.
// The row buffer comes from `allocate` (null: malloc).
int viewer_run(int argc, char** argv, KvfAllocateFunction allocate = nullptr,
               void* allocate_context = nullptr);

// The program's entry: program_start(), SIGPIPE ignored, then viewer_run;
// exits with its status.
[[noreturn]] void viewer_main(int argc, char** argv);

// The second argument as a zoom value: blanks and tabs skipped, one optional
// sign, decimal digits up to the first non-digit (none gives 0), low 16 bits.
int16_t parse_zoom_argument(const char* text);
