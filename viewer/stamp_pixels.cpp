/*
 * Turns stored pixels into 8-bit RGB or RGBA rows. stamp_pixel_format comes first and reduces the
 * header to a StampPixelFormat, which drives the rest. For colour-mapped files decode_palette then
 * expands the map once, and decode_row copies colours from it; for other files decode_row decodes
 * pixel by pixel. Both routes share decode_pixel, so map entries and direct pixels get the same
 * treatment of alpha.
 */
#include "stamp_pixels.h"

namespace {

constexpr uint8_t attribute_bits_mask = 0x0F;
constexpr uint8_t right_origin_bit = 0x10;
constexpr uint8_t top_origin_bit = 0x20;
constexpr uint8_t alpha_useful = 3;
constexpr uint8_t alpha_premultiplied = 4;

// Serves both direct pixels and colour-map entries. On an unlisted depth it returns false and
// leaves kind and bytes as they were.
bool kind_for_depth(unsigned depth, StampPixelKind& kind, uint8_t& bytes) {
    switch (depth) {
    case 15:
    case 16: kind = stamp_word16; bytes = 2; return true;
    case 24: kind = stamp_bgr24; bytes = 3; return true;
    case 32: kind = stamp_bgra32; bytes = 4; return true;
    default: return false;
    }
}

// A 5-bit value widened to 8 bits with its top bits repeated below.
inline uint8_t widen5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// A pre-multiplied colour component divided back by its alpha.
inline uint8_t unpremultiply(unsigned c, unsigned a) {
    if (a == 0) return 0;
    // Half of a is added to round to nearest: c 64 with a 128 gives (16320 + 64) / 128 = 128. A
    // component larger than its alpha would pass 255, so the result is capped: c 200 with a 100
    // gives 510, kept to 255.
    unsigned v = (c * 255u + a / 2u) / a;
    return static_cast<uint8_t>(v > 255u ? 255u : v);
}

} // namespace

StampFormatStatus stamp_pixel_format(const KvfHeader& header, uint8_t alpha_attribute,
                                     StampPixelFormat& format) {
    format = StampPixelFormat{};
    const bool mapped_type = header.image_type == 1 || header.image_type == 9;
    const unsigned depth = header.pixel_depth;
    // A mapped type at another depth, such as 24, falls through and is treated as direct colour.
    if (mapped_type && (depth == 8 || depth == 16)) {
        format.kind = depth == 8 ? stamp_index8 : stamp_index16;
        format.pixel_bytes = depth == 8 ? 1 : 2;
        if (!kind_for_depth(header.color_map_entry_size, format.entry_kind, format.entry_bytes)) {
            return stamp_format_bad_entry_size;
        }
    } else if (depth == 8) {
        format.kind = stamp_grey8;
        format.pixel_bytes = 1;
    } else if (!kind_for_depth(depth, format.kind, format.pixel_bytes)) {
        return stamp_format_bad_depth;
    }
    // Both signs are needed: a non-zero count of attribute bits in the descriptor and an attribute
    // value that gives them meaning. Otherwise the picture is opaque and has three channels.
    format.alpha = (header.image_descriptor & attribute_bits_mask) != 0 &&
                   (alpha_attribute == alpha_useful || alpha_attribute == alpha_premultiplied);
    format.premultiplied = format.alpha && alpha_attribute == alpha_premultiplied;
    format.right_to_left = (header.image_descriptor & right_origin_bit) != 0;
    format.top_to_bottom = (header.image_descriptor & top_origin_bit) != 0;
    return stamp_format_ok;
}

void decode_pixel(StampPixelKind kind, const uint8_t* bytes, bool alpha, bool premultiplied,
                  uint8_t rgba[4]) {
    uint8_t a = 255;
    switch (kind) {
    case stamp_word16: {
        const unsigned w = bytes[0] | (bytes[1] << 8);
        // Repeating the top bits makes the range reach both ends: 31 becomes 248 + 7 = 255, 16
        // becomes 128 + 4 = 132 and 0 stays 0.
        rgba[0] = widen5((w >> 10) & 0x1F);
        rgba[1] = widen5((w >> 5) & 0x1F);
        rgba[2] = widen5(w & 0x1F);
        if (alpha) a = (w & 0x8000) != 0 ? 255 : 0;
        break;
    }
    case stamp_bgr24:
    case stamp_bgra32:
        rgba[0] = bytes[2];
        rgba[1] = bytes[1];
        rgba[2] = bytes[0];
        if (alpha && kind == stamp_bgra32) a = bytes[3];
        break;
    default: // grey; an index never comes here
        rgba[0] = rgba[1] = rgba[2] = bytes[0];
        break;
    }
    // Runs after the switch because the alpha has to be known first. At alpha 255 the division
    // would give back the same value, so it is skipped.
    if (premultiplied && a != 255) {
        for (int c = 0; c < 3; ++c) rgba[c] = unpremultiply(rgba[c], a);
    }
    rgba[3] = a;
}

void decode_palette(const StampPixelFormat& format, const uint8_t* entries, size_t count,
                    uint8_t* rgba) {
    for (size_t i = 0; i < count; ++i) {
        decode_pixel(format.entry_kind, entries + i * format.entry_bytes, format.alpha,
                     format.premultiplied, rgba + i * 4);
    }
}

void decode_row(const StampPixelFormat& format, const StampPalette& palette,
                const uint8_t* stored, size_t width, unsigned channels, uint8_t* out,
                StampIndexMisses& misses) {
    static const uint8_t opaque_black[4] = {0, 0, 0, 255};
    const bool indexed = format.kind == stamp_index8 || format.kind == stamp_index16;
    for (size_t i = 0; i < width; ++i) {
        const uint8_t* in = stored + i * format.pixel_bytes;
        // Mirrors a right-to-left row: with width 10, stored pixel 0 lands at x 9. Row order is
        // not handled here; top_to_bottom is left to the caller.
        const size_t x = format.right_to_left ? width - 1 - i : i;
        uint8_t* target = out + x * channels;
        uint8_t rgba[4];
        const uint8_t* colour = rgba;
        if (indexed) {
            const uint32_t index = format.kind == stamp_index8 ? in[0] : in[0] | (in[1] << 8);
            // Unsigned wrap sends indices below the origin past the count too.
            const uint32_t entry = index - palette.origin;
            // One comparison covers both ends of the map: with origin 16, index 10 wraps to
            // 4294967290, which is not below the count.
            if (entry < palette.count) {
                colour = palette.rgba + entry * 4u;
            } else {
                // The count is never reset here, so the caller must zero it before a picture's
                // first row; first is set only while the count is still 0.
                if (misses.count++ == 0) misses.first = index;
                colour = opaque_black;
            }
        } else {
            decode_pixel(format.kind, in, format.alpha, format.premultiplied, rgba);
        }
        // With three channels the alpha byte is left out, so target needs just channels bytes per
        // pixel.
        for (unsigned c = 0; c < channels; ++c) target[c] = colour[c];
    }
}
