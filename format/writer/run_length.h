// Packing one stored row into run-length packets that end with the row:
// raw packets of up to 128 pixels, run packets of 2 to 128 equal pixels.
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes a packed row of `width` pixels can take: the row itself
// plus one header byte per 128 pixels.
inline size_t run_length_bound(uint32_t width, unsigned pixel_bytes) {
    return size_t{width} * pixel_bytes + (size_t{width} + 127) / 128;
}

// Packs `width` pixels of `pixel_bytes` (1 to 4) bytes into `out` (room for
// run_length_bound bytes); returns the bytes written.  A run becomes a run
// packet only where that never makes the row longer than the bound: from
// 2 equal pixels on, or 3 for 1-byte pixels.
size_t pack_run_length(const uint8_t* row, uint32_t width, unsigned pixel_bytes, uint8_t* out);
