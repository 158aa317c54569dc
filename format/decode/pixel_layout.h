// How a picture's stored pixels are laid out, from the header fields that
// say so.  Internal to the library; no record of the public interface is
// used here, so both the C interface and the programs' C++ layer can call it.
#pragma once

#include <cstdint>

// One stored pixel or colour-map entry.
enum PixelKind : uint8_t {
    pixel_grey8,   // one grey byte
    pixel_word16,  // little-endian word: blue 0-4, green 5-9, red 10-14, attribute bit 15
    pixel_bgr24,   // blue, green, red
    pixel_bgra32,  // blue, green, red, alpha
    pixel_index8,  // one colour-map index byte
    pixel_index16, // little-endian colour-map index word
};

inline bool pixel_kind_is_index(PixelKind kind) {
    return kind == pixel_index8 || kind == pixel_index16;
}

// The header and extension fields that decide the layout.
struct PictureFields {
    uint8_t image_type;
    uint8_t pixel_depth;
    uint8_t color_map_entry_size;
    uint8_t image_descriptor;
    uint8_t alpha_attribute; // the extension's; 0 without one
};

struct PixelLayout {
    PixelKind kind;
    uint8_t pixel_bytes;  // stored bytes per pixel
    PixelKind entry_kind; // colour-mapped: layout of one map entry
    uint8_t entry_bytes;  // colour-mapped: stored bytes per map entry
    bool alpha;           // the picture keeps an alpha channel
    bool premultiplied;   // stored colours are multiplied by alpha
    bool right_to_left;   // descriptor bit 4: a row's first pixel is its rightmost
    bool top_down;        // descriptor bit 5: the first row stored is the top row
    bool compressed;      // run-length packets (types 9, 10, 11)
};

enum LayoutStatus : uint8_t {
    layout_ok,
    layout_bad_depth,      // a pixel depth other than 8, 15, 16, 24, 32
    layout_bad_entry_size, // colour-mapped, entry size other than 15, 16, 24, 32
};

// The layout of a picture's pixels, as kvfstamp has always read them:
// types 1 and 9 are colour-mapped at depths 8 and 16; depth 8 is grey
// otherwise; 15 and 16 are words, 24 and 32 colour bytes, whatever the type.
// The alpha channel is kept when the descriptor counts attribute bits and
// the alpha attribute is 3 (useful) or 4 (pre-multiplied).  Types 9-11 are
// marked compressed; the type is not checked further here.
LayoutStatus pixel_layout(const PictureFields& fields, PixelLayout& layout);

// The layout of a postage stamp, whatever the image's type and interleave:
// in the colour-mapped types (1, 9, 32-35) with a colour map (`has_map`),
// depths 8 and 16 are indices into it; otherwise 8 is grey, 15 and 16
// words, 24 and 32 colour bytes.  Never compressed.
LayoutStatus stamp_layout(const PictureFields& fields, bool has_map, PixelLayout& layout);

// The image types and depths the format defines for pixels: 1 and 9 with
// indices of 8 or 16 bits, 2 and 10 at 15, 16, 24 or 32 bits, 3 and 11 at
// 8 bits; not interleaved (descriptor bits 6-7 clear).  The full image is
// decoded only for these.
bool picture_fields_defined(const PictureFields& fields);
