// Shrinking a picture with a box filter, one source row at a time: each
// output pixel is the mean of the source pixels its box covers, colours
// weighted by their alpha.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest size of at most `limit` x `limit` with the source's aspect
// ratio (rounded, at least 1 x 1); a source that fits is kept as it is.
void thumbnail_size(uint32_t width, uint32_t height, uint32_t limit, uint32_t& thumb_width,
                    uint32_t& thumb_height);

// The same for a picture whose pixels are `pixel_width` : `pixel_height`
// wide to high (either 0: square pixels): the thumbnail has square pixels
// and the shape the picture has when shown, its longer edge is at most
// `limit`, and neither edge is longer than the picture's own, so a box
// filter only ever shrinks.  The shorter edge is rounded to the nearest
// pixel, halves up, and is at least 1.
void thumbnail_size_for_aspect(uint32_t width, uint32_t height, uint32_t limit,
                               uint32_t pixel_width, uint32_t pixel_height, uint32_t& thumb_width,
                               uint32_t& thumb_height);

// First source row or column of output box i of `out` over `in`: the boxes
// split 0 .. in - 1 into `out` runs of nearly equal length.
inline uint32_t box_start(uint32_t i, uint32_t in, uint32_t out) {
    return static_cast<uint32_t>(static_cast<uint64_t>(i) * in / out);
}

// Sums of one output row's boxes, in storage the caller holds and may
// reuse: box_row_sums(width) values.
struct BoxRow {
    uint32_t source_width;
    uint32_t width;
    uint32_t rows;  // source rows added since the last take
    uint64_t* sums; // per output pixel: R x A, G x A, B x A, A
};

constexpr size_t box_row_sums(uint32_t width) { return size_t{width} * 4; }

void box_row_start(BoxRow& row, uint32_t source_width, uint32_t width, uint64_t* sums);
// Adds one source row of straight R, G, B, A pixels.
void box_row_add(BoxRow& row, const uint8_t* rgba);
// Writes the output row (`channels` 3 or 4 bytes per pixel, rounded means)
// and clears the sums for the next one.
void box_row_take(BoxRow& row, unsigned channels, uint8_t* out);
