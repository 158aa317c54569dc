/*
 * Supplies the inner loops that turn rows of 1, 3 or 4 bytes a pixel into stored pixels, and one
 * that mirrors a row in place. pixel_packer picks a loop once per picture format, and the caller
 * then runs the returned function on its rows. Channel count and options are template parameters,
 * so they are settled before the loop over the pixels starts.
 */
#include "writer/pixel_packing.h"

#include <utility>

namespace {

// Adding 127 rounds to the nearest value: c 200 and a 128 give 25727 / 255 = 100.
inline unsigned premultiplied(unsigned c, unsigned a) { return (c * a + 127) / 255; }

// Grey is spread over the three colours; input without alpha counts as opaque, 255.
template <unsigned Channels>
inline void load(const uint8_t* p, unsigned& r, unsigned& g, unsigned& b, unsigned& a) {
    if constexpr (Channels == 1) {
        r = g = b = p[0];
        a = 255;
    } else {
        r = p[0];
        g = p[1];
        b = p[2];
        a = Channels == 4 ? p[3] : 255;
    }
}

// Keeps the top five bits of each colour, low byte first. Red 255, green 128, blue 0 give 0x7C00 +
// 0x0200 = 0x7E00; with the attribute bit that is 0xFE00, stored as 00 FE. Input without alpha
// sets the bit too, as its alpha is 255.
template <unsigned Channels, bool AttributeBit>
void pack_word(const uint8_t* in, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i, in += Channels, out += 2) {
        unsigned r, g, b, a;
        load<Channels>(in, r, g, b, a);
        unsigned w = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        if (AttributeBit && a >= 128) w |= 0x8000;
        out[0] = static_cast<uint8_t>(w);
        out[1] = static_cast<uint8_t>(w >> 8);
    }
}

template <unsigned Channels>
void pack_bgr(const uint8_t* in, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i, in += Channels, out += 3) {
        unsigned r, g, b, a;
        load<Channels>(in, r, g, b, a);
        out[0] = static_cast<uint8_t>(b);
        out[1] = static_cast<uint8_t>(g);
        out[2] = static_cast<uint8_t>(r);
    }
}

// `in` and `out` must not overlap, as __restrict promises.
template <unsigned Channels, bool Premultiply>
void pack_bgra(const uint8_t* __restrict in, size_t count, uint8_t* __restrict out) {
    for (size_t i = 0; i < count; ++i, in += Channels, out += 4) {
        unsigned r, g, b, a;
        load<Channels>(in, r, g, b, a);
        // Alpha 255 would leave the colours as they are, so the divisions are skipped.
        if (Premultiply && a != 255) {
            r = premultiplied(r, a);
            g = premultiplied(g, a);
            b = premultiplied(b, a);
        }
        out[0] = static_cast<uint8_t>(b);
        out[1] = static_cast<uint8_t>(g);
        out[2] = static_cast<uint8_t>(r);
        out[3] = static_cast<uint8_t>(a);
    }
}

// Takes the first byte of each pixel: the grey itself, or R of RGBA with no weighting of G and B.
template <unsigned Channels>
void pack_first_byte(const uint8_t* in, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) out[i] = in[i * Channels];
}

// `depth` matters for 16-bit words alone, and `premultiply` for 32-bit pixels alone.
template <unsigned Channels>
PackPixels colour_packer(PixelKind kind, unsigned depth, bool premultiply) {
    switch (kind) {
    case pixel_word16: return depth == 16 ? pack_word<Channels, true> : pack_word<Channels, false>;
    case pixel_bgr24: return pack_bgr<Channels>;
    case pixel_bgra32: return premultiply ? pack_bgra<Channels, true> : pack_bgra<Channels, false>;
    default: return nullptr;
    }
}

template <unsigned Bytes>
void reverse(uint8_t* row, size_t count) {
    uint8_t* left = row;
    uint8_t* right = row + (count - 1) * Bytes;
    // Stops when the two ends meet, so the middle pixel of an odd count stays in place. Bytes keep
    // their order within a pixel.
    while (left < right) {
        for (unsigned k = 0; k < Bytes; ++k) std::swap(left[k], right[k]);
        left += Bytes;
        right -= Bytes;
    }
}

} // namespace

PackPixels pixel_packer(PixelKind kind, unsigned depth, unsigned channels, bool premultiply) {
    // RGB into grey is not offered and gives null, which the caller must check before use.
    if (kind == pixel_grey8) {
        if (channels == 1) return pack_first_byte<1>;
        return channels == 4 ? pack_first_byte<4> : nullptr;
    }
    if (channels == 1) return colour_packer<1>(kind, depth, premultiply);
    if (channels == 3) return colour_packer<3>(kind, depth, premultiply);
    if (channels == 4) return colour_packer<4>(kind, depth, premultiply);
    return nullptr;
}

void reverse_pixels(uint8_t* row, size_t count, unsigned bytes) {
    // Needed before reverse: with a count of 0, `count - 1` would wrap around.
    if (count < 2) return;
    switch (bytes) {
    case 1: reverse<1>(row, count); break;
    case 2: reverse<2>(row, count); break;
    case 3: reverse<3>(row, count); break;
    default: reverse<4>(row, count); break;
    }
}
