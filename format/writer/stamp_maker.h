// Making a postage stamp from a picture's rows as they pass: the library's
// scaler (the box filter the programs' thumbnails use) for true colour and
// grey, the centre pixel of each box for colour-mapped pictures, whose
// indices cannot be averaged.
#pragma once

#include <cstddef>
#include <cstdint>

#include <kvf/kvf.h>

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
    uint32_t rows_made;   // colour-mapped: stamp rows done so far
    KvfScaler* scaler;    // true colour and grey; null when done or unused
    ConvertPixels to_rgba; // stored pixels into RGBA for the scaler
    PackPixels to_stored;  // the scaler's RGBA back into stored pixels
    uint8_t rgba[64 * 4];  // one stamp row from the scaler
};

// The largest stamp edge.
constexpr uint32_t stamp_limit = 64;

// Sizes the stamp of a `width` x `height` picture of `layout` (`depth`
// bits); `reversed` when rows come bottom first.  A true-colour or grey
// stamp takes a scaler from `allocator`; false when it gives nothing.
bool stamp_start(StampMaker& maker, const KvfAllocator& allocator, const PixelLayout& layout,
                 unsigned depth, uint32_t width, uint32_t height, bool reversed);
// Takes the next source row (`stored`: leftmost pixel first, `rgba` scratch
// room for width x 4 bytes) and fills in the stamp's rows it completes in
// `stamp` (stamp rows top first, stored pixels).
void stamp_add_row(StampMaker& maker, const uint8_t* stored, uint8_t* rgba, uint8_t* stamp);
// Gives back the scaler; the maker may be ended more than once.
void stamp_end(StampMaker& maker);
