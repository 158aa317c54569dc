// Decoding the PNGs the programs write, with libpng, for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A text chunk as libpng read it.
struct DecodedText {
    std::string keyword;
    std::string text;
    bool international; // iTXt (UTF-8), else tEXt (Latin-1)
};

// A decoded PNG: 8-bit grey, grey and alpha, RGB or RGBA rows, top first,
// its pHYs and gAMA and its text chunks in file order.  A palette PNG's
// pixels are its palette's colours (RGB, or RGBA with tRNS), its indices and
// palette kept beside them.
struct DecodedPng {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned channels = 0; // 1, 2, 3 or 4
    bool interlaced = false;
    std::vector<uint8_t> pixels;
    unsigned palette_size = 0;    // a palette PNG's entries, else 0
    std::vector<uint8_t> palette; // RGBA entries (alpha from tRNS, else 255)
    std::vector<uint8_t> indices; // one a pixel
    bool has_trns = false;
    bool has_phys = false;
    uint32_t phys_x = 0;
    uint32_t phys_y = 0;
    int phys_unit = -1;
    bool has_gamma = false;
    uint32_t gamma = 0;
    std::vector<DecodedText> texts;
};

DecodedPng decode_png_file(const std::string& path);
DecodedPng decode_png_bytes(const std::vector<uint8_t>& bytes);

// One pixel of a decoded PNG as a vector of its channels.
std::vector<uint8_t> png_pixel(const DecodedPng& png, uint32_t x, uint32_t y);
