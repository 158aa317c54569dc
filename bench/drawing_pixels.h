// The pictures the decode and write benchmarks time: bands of flat colour
// of 1 to 40 pixels (about half the picture) between stretches of noise,
// as a scan of a drawing with photographs in it; the same every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// `pixels` pixels of `channels` bytes.
inline std::vector<uint8_t> drawing_pixels(size_t pixels, unsigned channels) {
    const size_t bytes = pixels * channels;
    std::vector<uint8_t> out;
    out.reserve(bytes);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    uint8_t flat[4];
    while (out.size() < bytes) {
        const uint32_t length = 1 + next() % 40;
        const bool is_flat = next() % 2 == 0;
        for (unsigned c = 0; c < channels; ++c) flat[c] = static_cast<uint8_t>(next());
        for (uint32_t i = 0; i < length && out.size() < bytes; ++i) {
            for (unsigned c = 0; c < channels; ++c) {
                out.push_back(is_flat ? flat[c] : static_cast<uint8_t>(next()));
            }
        }
    }
    return out;
}
