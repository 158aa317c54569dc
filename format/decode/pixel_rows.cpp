/*
 * Converts runs of stored pixels to output bytes through function templates, so that kind, channel
 * count, alpha rule and direction are settled before a loop starts. pixel_converter and
 * stored_copier return pointers of one shared type, which lets a caller treat decoded and raw
 * output alike. Direct colours pass through load and then store; indices are looked up in a
 * palette that convert_palette has already brought to the output format, so their loop only copies
 * bytes. Right-to-left variants expect a pointer to the rightmost slot and step downwards from it.
 */
#include "pixel_rows.h"

#include <cstring>

namespace {

enum AlphaRule : uint8_t { alpha_opaque, alpha_kept, alpha_divided };

// A 5-bit value widened to 8 bits with its top bits repeated below.
inline unsigned widen5(unsigned v) { return (v << 3) | (v >> 2); }

// A pre-multiplied colour component divided back by its alpha (not 255).
inline unsigned unpremultiply(unsigned c, unsigned a) {
    // Guards the division below; a fully transparent pixel becomes black.
    if (a == 0) return 0;
    // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 = 128. A colour
    // larger than its alpha overshoots, as 200 with a = 100 gives 510, hence the clamp.
    const unsigned v = (c * 255u + a / 2u) / a;
    return v > 255u ? 255u : v;
}

inline uint8_t luma(unsigned r, unsigned g, unsigned b) {
    // The weights sum to 1000, so white gives 255500 / 1000 = 255 and the cast cannot lose bits.
    // Pure red gives 76745 / 1000 = 76.
    return static_cast<uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}

struct Colour {
    unsigned r, g, b, a;
};

template <PixelKind Kind, AlphaRule Rule>
inline Colour load(const uint8_t* p) {
    Colour c{};
    c.a = 255;
    if constexpr (Kind == pixel_word16) {
        const unsigned w = p[0] | (p[1] << 8);
        // Repeating the top bits makes the range reach both ends: 0 stays 0, 16 becomes 132 and 31
        // becomes 255.
        c.r = widen5((w >> 10) & 0x1F);
        c.g = widen5((w >> 5) & 0x1F);
        c.b = widen5(w & 0x1F);
        // One bit of alpha is either 0 or 255, so under alpha_divided a word's colour is kept
        // whole or turned black.
        if constexpr (Rule != alpha_opaque) c.a = (w & 0x8000) != 0 ? 255 : 0;
    } else if constexpr (Kind == pixel_bgr24 || Kind == pixel_bgra32) {
        c.r = p[2];
        c.g = p[1];
        c.b = p[0];
        if constexpr (Kind == pixel_bgra32 && Rule != alpha_opaque) c.a = p[3];
    } else {
        c.r = c.g = c.b = p[0];
    }
    if constexpr (Rule == alpha_divided) {
        // Dividing by 255 would give the same value back, so opaque pixels skip three divisions.
        if (c.a != 255) {
            c.r = unpremultiply(c.r, c.a);
            c.g = unpremultiply(c.g, c.a);
            c.b = unpremultiply(c.b, c.a);
        }
    }
    return c;
}

template <PixelKind Kind, unsigned Channels>
inline void store(uint8_t* out, const Colour& c) {
    if constexpr (Channels == 1) {
        // Grey has equal components, for which luma would return the same value; taking one saves
        // the arithmetic.
        out[0] = Kind == pixel_grey8 ? static_cast<uint8_t>(c.r) : luma(c.r, c.g, c.b);
    } else {
        out[0] = static_cast<uint8_t>(c.r);
        out[1] = static_cast<uint8_t>(c.g);
        out[2] = static_cast<uint8_t>(c.b);
        if constexpr (Channels == 4) out[3] = static_cast<uint8_t>(c.a);
    }
}

constexpr unsigned stored_bytes(PixelKind kind) {
    return kind == pixel_grey8 || kind == pixel_index8     ? 1
           : kind == pixel_word16 || kind == pixel_index16 ? 2
           : kind == pixel_bgr24                           ? 3
                                                           : 4;
}

template <PixelKind Kind, unsigned Channels, AlphaRule Rule, bool Reverse>
void convert_direct(const uint8_t* stored, size_t count, uint8_t* out, const OutputPalette&,
                    IndexMisses&) {
    for (size_t i = 0; i < count; ++i) {
        // The stored side is read forwards in both directions; only the output slot moves left.
        // The bytes inside a pixel keep their order.
        uint8_t* target = Reverse ? out - i * Channels : out + i * Channels;
        store<Kind, Channels>(target, load<Kind, Rule>(stored + i * stored_bytes(Kind)));
    }
}

template <PixelKind Kind, unsigned Channels, bool Reverse>
void convert_index(const uint8_t* stored, size_t count, uint8_t* out, const OutputPalette& palette,
                   IndexMisses& misses) {
    // A map holding every 8-bit index needs no check of each.
    if constexpr (Kind == pixel_index8) {
        // Both conditions are needed: with a nonzero origin the low indices would miss, and with
        // fewer than 256 entries the high ones would read past the map. No miss can occur on this
        // path, so the counter is left alone.
        if (palette.origin == 0 && palette.count >= 256) {
            for (size_t i = 0; i < count; ++i) {
                std::memcpy(Reverse ? out - i * Channels : out + i * Channels,
                            palette.entries + size_t{stored[i]} * Channels, Channels);
            }
            return;
        }
    }
    for (size_t i = 0; i < count; ++i, stored += stored_bytes(Kind)) {
        // Low byte first: bytes 0x34 0x12 give index 0x1234.
        const uint32_t index = Kind == pixel_index8 ? stored[0] : stored[0] | (stored[1] << 8);
        // Unsigned wrap sends indices below the origin past the count too.
        const uint32_t entry = index - palette.origin;
        const uint8_t* colour = palette.black;
        // With origin 16 and count 32, index 20 is entry 4, while index 3 wraps to 4294967283 and
        // fails this one test.
        if (entry < palette.count) {
            // The post-increment lets only the first miss set `first`. The caller must start the
            // count at 0 and pass the same record for every row, or a later row would record its
            // own first miss.
            colour = palette.entries + static_cast<size_t>(entry) * Channels;
        } else if (misses.count++ == 0) {
            misses.first = index;
        }
        std::memcpy(Reverse ? out - i * Channels : out + i * Channels, colour, Channels);
    }
}

template <unsigned Channels, bool Reverse>
ConvertPixels converter_for(PixelKind kind, AlphaRule rule) {
    switch (kind) {
    // Grey and 24-bit pixels store no alpha, so a single opaque version serves all three rules.
    case pixel_grey8: return convert_direct<pixel_grey8, Channels, alpha_opaque, Reverse>;
    case pixel_bgr24: return convert_direct<pixel_bgr24, Channels, alpha_opaque, Reverse>;
    case pixel_word16:
        if (rule == alpha_divided)
            return convert_direct<pixel_word16, Channels, alpha_divided, Reverse>;
        if (rule == alpha_kept) return convert_direct<pixel_word16, Channels, alpha_kept, Reverse>;
        return convert_direct<pixel_word16, Channels, alpha_opaque, Reverse>;
    case pixel_bgra32:
        if (rule == alpha_divided)
            return convert_direct<pixel_bgra32, Channels, alpha_divided, Reverse>;
        if (rule == alpha_kept) return convert_direct<pixel_bgra32, Channels, alpha_kept, Reverse>;
        return convert_direct<pixel_bgra32, Channels, alpha_opaque, Reverse>;
    case pixel_index8: return convert_index<pixel_index8, Channels, Reverse>;
    case pixel_index16: return convert_index<pixel_index16, Channels, Reverse>;
    }
    // Reached only for a value outside the enumeration; the caller would then hold a null
    // function.
    return nullptr;
}

template <bool Reverse>
ConvertPixels converter_for(PixelKind kind, unsigned channels, AlphaRule rule) {
    if (channels == 1) return converter_for<1, Reverse>(kind, rule);
    if (channels == 3) return converter_for<3, Reverse>(kind, rule);
    return converter_for<4, Reverse>(kind, rule);
}

template <unsigned Bytes, bool Reverse>
void copy_stored(const uint8_t* stored, size_t count, uint8_t* out, const OutputPalette&,
                 IndexMisses&) {
    // Left to right, output order equals stored order, so one block copy does. The two buffers
    // must not overlap.
    if (!Reverse) {
        std::memcpy(out, stored, count * Bytes);
        return;
    }
    for (size_t i = 0; i < count; ++i) std::memcpy(out - i * Bytes, stored + i * Bytes, Bytes);
}

template <unsigned Channels, bool Reverse>
void repeat(uint8_t* first, size_t count) {
    uint8_t pixel[Channels];
    // The first pixel is read even when `count` is 0, so `first` must always point at a written
    // pixel. Slot 0 is already right, so the loop starts at 1.
    std::memcpy(pixel, first, Channels);
    for (size_t i = 1; i < count; ++i) {
        std::memcpy(Reverse ? first - i * Channels : first + i * Channels, pixel, Channels);
    }
}

} // namespace

ConvertPixels pixel_converter(PixelKind kind, unsigned channels, bool alpha, bool premultiplied,
                              bool right_to_left) {
    // `premultiplied` has no effect without `alpha`: the colours then stay as stored.
    const AlphaRule rule = !alpha ? alpha_opaque : premultiplied ? alpha_divided : alpha_kept;
    return right_to_left ? converter_for<true>(kind, channels, rule)
                         : converter_for<false>(kind, channels, rule);
}

void convert_palette(const PixelLayout& layout, const uint8_t* stored, size_t count,
                     unsigned channels, uint8_t* out) {
    // Always left to right, even for a right-to-left picture: lookups need entry i at i * channels
    // from the start.
    const ConvertPixels convert =
        pixel_converter(layout.entry_kind, channels, layout.alpha, layout.premultiplied, false);
    // Entry kinds set by the layout code are direct colours, whose converters ignore both
    // arguments; empty ones satisfy the shared signature.
    OutputPalette none{};
    IndexMisses misses{};
    convert(stored, count, out, none, misses);
}

void opaque_black(unsigned channels, uint8_t black[4]) {
    black[0] = black[1] = black[2] = 0;
    // With fewer than 4 channels this byte is not part of the colour, since lookups copy just
    // `channels` bytes.
    black[3] = channels == 4 ? 255 : 0;
}

ConvertPixels stored_copier(unsigned bytes, bool right_to_left) {
    switch (bytes) {
    case 1: return right_to_left ? copy_stored<1, true> : copy_stored<1, false>;
    case 2: return right_to_left ? copy_stored<2, true> : copy_stored<2, false>;
    case 3: return right_to_left ? copy_stored<3, true> : copy_stored<3, false>;
    default: return right_to_left ? copy_stored<4, true> : copy_stored<4, false>;
    }
}

RepeatPixel pixel_repeater(unsigned channels, bool right_to_left) {
    if (channels == 1) return right_to_left ? repeat<1, true> : repeat<1, false>;
    // The converters never produce two-byte pixels; this size serves 16-bit pixels copied as
    // stored.
    if (channels == 2) return right_to_left ? repeat<2, true> : repeat<2, false>;
    if (channels == 3) return right_to_left ? repeat<3, true> : repeat<3, false>;
    return right_to_left ? repeat<4, true> : repeat<4, false>;
}
