// The file's area a decoding failure lies in, named in its message.
#pragma once

#include <cstdint>
#include <string>

#include "kvf/kvf.h"

// "the colour map at offset 0x%08llx runs past the end of the file": the
// area the reader lists at `offset` that does not lie wholly in the file
// (the header when none is listed there).
std::string area_past_end_text(const KvfReader* reader, uint64_t offset);
