// Making a postage stamp from a picture's rows as they pass: a box filter
// for true colour and grey (the one the programs' thumbnails use), the
// centre pixel of each box for colour-mapped pictures, whose indices
// cannot be averaged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/pixel_layout.h"
#include "decode/pixel_rows.h"
#include "scale/box_filter.h"
#include "writer/pixel_packing.h"

struct StampMaker {
    uint32_t source_width;
    uint32_t source_height;
    uint32_t width;
    uint32_t height;
    unsigned pixel_bytes;
    bool centre;          // colour-mapped: the box's centre pixel
    bool reversed;        // rows come bottom row first
    uint32_t rows_seen;   // source rows given so far
    uint32_t rows_made;   // stamp rows done so far
    BoxRow box;
    uint64_t sums[64 * 4]; // the box filter's sums of one stamp row
    ConvertPixels to_rgba; // stored pixels into RGBA for the box filter
    PackPixels to_stored;  // the box filter's RGBA back into stored pixels
    uint8_t rgba[64 * 4];  // one stamp row from the box filter
};

// The largest stamp edge.
constexpr uint32_t stamp_limit = 64;

// Sizes the stamp of a `width` x `height` picture of `layout` (`depth`
// bits); `reversed` when rows come bottom first.  The box filter's sums
// live in the maker, so it always succeeds.
bool stamp_start(StampMaker& maker, const PixelLayout& layout, unsigned depth, uint32_t width,
                 uint32_t height, bool reversed);
// Takes the next source row (`stored`: leftmost pixel first, `rgba` scratch
// room for width x 4 bytes) and fills in the stamp's rows it completes in
// `stamp` (stamp rows top first, stored pixels).
void stamp_add_row(StampMaker& maker, const uint8_t* stored, uint8_t* rgba, uint8_t* stamp);
