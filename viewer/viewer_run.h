// The minishow run: board start, file checks, stamp, zoom, board restore.
#pragma once

#include <cstdint>

#include "program_start.h"
#include "reader/source.h"

// Runs minishow once with the given arguments and returns the exit status
// (always 0, but 1 when --help or --version could not write its text).
// Closes the file it opened and restores the board on every way out after
// the banner, so it can be called again in the same process.  `start` says
// which standard descriptors were closed at the start (none in the first
// form).  The row buffer comes from `allocator` (null: malloc).
int viewer_run(int argc, char** argv, const KvfAllocator* allocator = nullptr);
int viewer_run(int argc, char** argv, const ProgramStart& start, const KvfAllocator* allocator);

// The second argument as a zoom value: blanks and tabs skipped, one optional
// sign, decimal digits up to the first non-digit (none gives 0), low 16 bits.
int16_t parse_zoom_argument(const char* text);
