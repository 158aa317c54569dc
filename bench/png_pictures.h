// The pictures the PNG writer's settings and kvfconvert's formats are
// measured on: a photograph-like picture (smooth gradients with a little
// grain) and a drawing of six flat colours (areas, rings, thin lines and a
// fine pattern of glyph-like marks, no noise); the same every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// `side` x `side` RGB pixels, top row first.
inline std::vector<uint8_t> photo_like_rgb(unsigned side) {
    std::vector<uint8_t> rgb(size_t{side} * side * 3);
    uint32_t noise = 12345;
    for (unsigned y = 0; y < side; ++y) {
        for (unsigned x = 0; x < side; ++x) {
            noise = noise * 1103515245u + 12345u;
            const uint8_t grain = static_cast<uint8_t>((noise >> 16) & 7);
            uint8_t* p = &rgb[(size_t{y} * side + x) * 3];
            p[0] = static_cast<uint8_t>(x / 16 + grain);
            p[1] = static_cast<uint8_t>(y / 16 + grain);
            p[2] = static_cast<uint8_t>((x + y) / 32 + grain);
        }
    }
    return rgb;
}

// The drawing's colours, RGB.
constexpr uint8_t drawing_colours[6][3] = {{255, 255, 255}, {20, 30, 120}, {200, 40, 40},
                                           {40, 160, 60},   {250, 200, 0}, {0, 0, 0}};

// `side` x `side` indices into drawing_colours, top row first.
inline std::vector<uint8_t> drawing_indices(unsigned side) {
    std::vector<uint8_t> indices(size_t{side} * side);
    for (unsigned y = 0; y < side; ++y) {
        for (unsigned x = 0; x < side; ++x) {
            unsigned c = 0;
            if ((x / 512 + y / 512) % 3 == 1) c = 1;
            const int dx = static_cast<int>(x % 1024) - 512, dy = static_cast<int>(y % 1024) - 512;
            const int r2 = dx * dx + dy * dy;
            if (r2 < 300 * 300 && r2 > 260 * 260) c = 2;
            if (x % 256 < 3 || y % 320 < 2) c = 5;
            if (y % 64 > 40 && y % 64 < 52 && x % 16 < 9 && ((x * 7 + y / 64 * 13) % 5) < 3) c = 3;
            if (x > 3000 && x < 3600 && y > 200 && y < 900) c = 4;
            indices[size_t{y} * side + x] = static_cast<uint8_t>(c);
        }
    }
    return indices;
}

// The drawing as RGB pixels.
inline std::vector<uint8_t> drawing_rgb(const std::vector<uint8_t>& indices) {
    std::vector<uint8_t> rgb(indices.size() * 3);
    for (size_t i = 0; i < indices.size(); ++i)
        std::memcpy(&rgb[i * 3], drawing_colours[indices[i]], 3);
    return rgb;
}
