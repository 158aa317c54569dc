// Decoding a KVF file's stored pixels and colour-map entries into 8-bit
// R, G, B (and A) bytes, the layout PNG rows take.  Pure functions over byte
// buffers: no file is read here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kvf/records.h"

// How one stored pixel or colour-map entry is laid out.
enum StampPixelKind : uint8_t {
    stamp_grey8,   // one grey byte
    stamp_word16,  // little-endian word: blue 0-4, green 5-9, red 10-14, attribute bit 15
    stamp_bgr24,   // blue, green, red
    stamp_bgra32,  // blue, green, red, alpha
    stamp_index8,  // one colour-map index byte
    stamp_index16, // little-endian colour-map index word
};

// What a file's header and extension say about its pixels.
struct StampPixelFormat {
    StampPixelKind kind;
    uint8_t pixel_bytes;       // stored bytes per pixel
    StampPixelKind entry_kind; // colour-mapped: layout of one map entry
    uint8_t entry_bytes;       // colour-mapped: stored bytes per map entry
    bool alpha;                // the picture keeps an alpha channel
    bool premultiplied;        // stored colours are multiplied by alpha
    bool right_to_left;        // descriptor bit 4: a row's first pixel is its rightmost
    bool top_to_bottom;        // descriptor bit 5: the first row stored is the top row
};

enum StampFormatStatus : uint8_t {
    stamp_format_ok,
    stamp_format_bad_depth,      // a pixel depth other than 8, 15, 16, 24, 32
    stamp_format_bad_entry_size, // colour-mapped, entry size other than 15, 16, 24, 32
};

// The pixel format of a file's stamp and image.  Types 1 and 9 are
// colour-mapped at depths 8 and 16; depth 8 is grey otherwise.  The alpha
// channel is kept when the descriptor counts attribute bits and the alpha
// attribute is 3 (useful) or 4 (pre-multiplied).
StampFormatStatus stamp_pixel_format(const KvfHeader& header, uint8_t alpha_attribute,
                                     StampPixelFormat& format);

// Bytes per output pixel: 4 with an alpha channel, else 3.
inline unsigned stamp_channels(const StampPixelFormat& format) { return format.alpha ? 4u : 3u; }

// One direct-colour pixel (not an index) as straight R, G, B, A.  Without
// `alpha` A is 255; with it a 32-bit pixel gives its A byte, a 16-bit one
// 255 or 0 from bit 15, grey and 24-bit pixels 255.  `premultiplied`
// divides the colours back by A (rounded, at most 255, 0 where A is 0).
void decode_pixel(StampPixelKind kind, const uint8_t* bytes, bool alpha, bool premultiplied,
                  uint8_t rgba[4]);

// The colour map as R, G, B, A quadruples: entry i is colour `origin` + i.
struct StampPalette {
    uint32_t origin;
    uint32_t count;
    const uint8_t* rgba; // count x 4 bytes
};

// Decodes `count` stored map entries into `rgba` (count x 4 bytes).
void decode_palette(const StampPixelFormat& format, const uint8_t* entries, size_t count,
                    uint8_t* rgba);

// Colour indices of a row that the map does not hold; they give opaque
// black.  Counts add up over the rows of a picture.
struct StampIndexMisses {
    uint64_t count;
    uint32_t first; // the first such index met
};

// Decodes `width` stored pixels into one upright row of `channels` (3 or 4)
// bytes per pixel, leftmost first.  `palette` is used for colour-mapped
// formats only.
void decode_row(const StampPixelFormat& format, const StampPalette& palette,
                const uint8_t* stored, size_t width, unsigned channels, uint8_t* out,
                StampIndexMisses& misses);
