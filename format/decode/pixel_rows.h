// Converting stored pixels into 8-bit grey, R G B or R G B A.  One
// function per stored kind, output format, alpha rule and direction, chosen
// once per picture: the inner loops hold no switch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel_layout.h"

// Colour indices that the map does not hold; they give opaque black.
// Counts add up over the rows of a picture.
struct IndexMisses {
    uint64_t count;
    uint32_t first; // the first such index met
};

// The colour map, already in the output format: entry i is colour
// `origin` + i.
struct OutputPalette {
    uint32_t origin;
    uint32_t count;
    const uint8_t* entries; // count x channels bytes
    uint8_t black[4];       // opaque black in the output format
};

// Converts `count` stored pixels.  `out` is the slot of the first one; a
// right-to-left converter writes each next pixel one slot to the left.
using ConvertPixels = void (*)(const uint8_t* stored, size_t count, uint8_t* out,
                               const OutputPalette& palette, IndexMisses& misses);

// The converter for stored pixels of `kind` into `channels` (1, 3 or 4)
// bytes a pixel.  With `alpha` a 32-bit pixel gives its A byte and a 16-bit
// one 255 or 0 from bit 15, grey and 24-bit pixels 255; without, A is 255.
// `premultiplied` divides the colours back by A (rounded, at most 255, 0
// where A is 0).  One output byte of a colour is
// (299 R + 587 G + 114 B + 500) / 1000; of grey, its value.
ConvertPixels pixel_converter(PixelKind kind, unsigned channels, bool alpha, bool premultiplied,
                              bool right_to_left);

// Copies `count` stored pixels of `bytes` bytes as they are.
ConvertPixels stored_copier(unsigned bytes, bool right_to_left);

// The colour map's `count` stored entries (of the layout's entry kind) in
// the output format, into `out` (count x channels bytes).
void convert_palette(const PixelLayout& layout, const uint8_t* stored, size_t count,
                     unsigned channels, uint8_t* out);

// Opaque black in the output format.
void opaque_black(unsigned channels, uint8_t black[4]);

// Copies the pixel at `first` into the `count` - 1 slots after it (to its
// left when right to left).
using RepeatPixel = void (*)(uint8_t* first, size_t count);
// `channels` 1 to 4 bytes a pixel.
RepeatPixel pixel_repeater(unsigned channels, bool right_to_left);
