// The decoder's input and memory over the programs' KvfSource.
#pragma once

#include "reader/source.h"
#include "picture_decoder.h"

// Memory sources are read in place; streams and descriptors through
// kvf_read_at.  The source must outlive the input.
DecodeInput decode_input_from(const KvfSource& source);
// malloc and free.
DecodeMemory decode_memory_from_malloc();
