/*
 * Packs one row by walking it from left to right, choosing at each position between a run packet
 * and a raw one. run_at measures a run, and run_starts tells a raw packet where to stop. Both use
 * the same shortest length, so the pixel that ends a raw packet begins a run packet. No state
 * outlives a row.
 */
#include "writer/run_length.h"

#include <cstring>

namespace {

constexpr uint32_t packet_pixels = 128;

template <unsigned Bytes>
inline bool same(const uint8_t* a, const uint8_t* b) {
    if constexpr (Bytes == 1) return a[0] == b[0];
    if constexpr (Bytes == 2) return a[0] == b[0] && a[1] == b[1];
    if constexpr (Bytes == 3) return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    // memcpy reads the four bytes at any alignment.
    if constexpr (Bytes == 4) {
        uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return x == y;
    }
}

// Equal pixels from `x` on, at most 128.
template <unsigned Bytes>
inline uint32_t run_at(const uint8_t* row, uint32_t x, uint32_t width) {
    const uint8_t* first = row + size_t{x} * Bytes;
    // Subtracting keeps the limit inside the row without `x + 128`, which could overflow.
    const uint32_t limit = width - x < packet_pixels ? width - x : packet_pixels;
    uint32_t n = 1;
    while (n < limit && same<Bytes>(first, first + size_t{n} * Bytes)) ++n;
    return n;
}

// True when a run worth a packet starts at `x`.
template <unsigned Bytes>
inline bool run_starts(const uint8_t* row, uint32_t x, uint32_t width) {
    const uint8_t* p = row + size_t{x} * Bytes;
    if constexpr (Bytes == 1) {
        return x + 2 < width && p[0] == p[1] && p[1] == p[2];
    } else {
        return x + 1 < width && same<Bytes>(p, p + Bytes);
    }
}

template <unsigned Bytes>
size_t pack(const uint8_t* row, uint32_t width, uint8_t* out) {
    // Two equal 1-byte pixels take two bytes as a run, which saves nothing and could cost the next
    // raw packet a header.
    constexpr uint32_t shortest_run = Bytes == 1 ? 3 : 2;
    uint8_t* at = out;
    uint32_t x = 0;
    while (x < width) {
        const uint32_t run = run_at<Bytes>(row, x, width);
        if (run >= shortest_run) {
            *at++ = static_cast<uint8_t>(0x80 | (run - 1));
            // The pixel is stored once after the header. The 1-byte row 5 5 5 7 becomes 82 05 00
            // 07 in hex: a run of 3, then one raw pixel.
            std::memcpy(at, row + size_t{x} * Bytes, Bytes);
            at += Bytes;
            x += run;
            continue;
        }
        // A raw packet up to the next run worth a packet, at most 128 pixels.
        const uint32_t start = x;
        // These pixels are known to be too short a run, so they go in raw, and the loop always
        // moves on.
        x += run;
        const uint32_t end = width - start < packet_pixels ? width : start + packet_pixels;
        while (x < end && !run_starts<Bytes>(row, x, width)) ++x;
        if (x > end) x = end;
        // Between 1 and 128, so count - 1 fits seven bits and the clear top bit marks a raw
        // packet.
        const uint32_t count = x - start;
        *at++ = static_cast<uint8_t>(count - 1);
        std::memcpy(at, row + size_t{start} * Bytes, size_t{count} * Bytes);
        at += size_t{count} * Bytes;
    }
    return static_cast<size_t>(at - out);
}

} // namespace

size_t pack_run_length(const uint8_t* row, uint32_t width, unsigned pixel_bytes, uint8_t* out) {
    switch (pixel_bytes) {
    case 1: return pack<1>(row, width, out);
    case 2: return pack<2>(row, width, out);
    case 3: return pack<3>(row, width, out);
    default: return pack<4>(row, width, out);
    }
}
