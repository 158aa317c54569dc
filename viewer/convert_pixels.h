// Rewriting a row of pixels in place from one pixel size to another.
#pragma once

#include <cstdint>

// Converts `count` pixels of `source_size` bytes at the start of `buffer`
// into pixels of `target_size` bytes, in place.  Sizes are 1 (grey), 2
// (5-5-5 word), 3 (blue, green, red) or 4 (blue, green, red, alpha); equal
// sizes or a size outside 1 to 4 leave the buffer untouched.  The buffer
// must hold count * max(source_size, target_size) bytes.  Returns
// count * target_size, kept to 16 bits.
int16_t convert_pixels(uint8_t* buffer, int16_t count, int16_t source_size, int16_t target_size);
