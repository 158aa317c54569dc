// The decoder's input over the reader's FileSource.
#pragma once

#include "reader/source.h"
#include "picture_decoder.h"

// Memory sources are read in place; streams and descriptors through
// read_at.  The source must outlive the input.
DecodeInput decode_input_from(const FileSource& source);
