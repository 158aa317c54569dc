// Converting rows given in GREY, RGB or RGBA into a picture's stored
// pixels (STORED rows are copied), leftmost pixel first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/pixel_layout.h"

// Packs `count` pixels of `channels` (1, 3 or 4) bytes into stored
// pixels.
using PackPixels = void (*)(const uint8_t* in, size_t count, uint8_t* out);

// The packer into stored pixels of `kind` (a colour kind, or grey from
// GREY and, for `from_rgba_grey`, the R byte of RGBA) from `channels`
// bytes a pixel; null when that conversion is not offered.  `depth` 16
// sets the attribute bit where alpha is 128 or more; `premultiply`
// multiplies the colours of 32-bit pixels by their alpha.
PackPixels pixel_packer(PixelKind kind, unsigned depth, unsigned channels, bool premultiply);

// Reverses the order of `count` pixels of `bytes` bytes in place.
void reverse_pixels(uint8_t* row, size_t count, unsigned bytes);
