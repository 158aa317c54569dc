// Drawing a KVF file's postage stamp into the board's frame buffer.
#pragma once

#include "reader/records.h"
#include "reader/source.h"

// Reads the stamp's rows from `file`, starting just past the stamp's two
// size bytes, converts each to the board's pixel size and writes it to
// frame-buffer rows 0 to height - 1, bottom row at row 0.  The row buffer
// comes from the file's allocator.
void show_stamp(const FileSource& file, const FileInfo& info);
