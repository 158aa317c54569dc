// Drawing a KVF file's postage stamp into the board's frame buffer.
#pragma once

#include <cstdio>

#include "kvf/records.h"

// Reads the stamp's rows from the current position of `file` (just past the
// stamp's two size bytes), converts each to the board's pixel size and
// writes it to frame-buffer rows 0 to height - 1, bottom row at row 0.
void show_stamp(FILE* file, const KvfFileInfo& info);
