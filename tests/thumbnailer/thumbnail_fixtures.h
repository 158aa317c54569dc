// KVF files whose thumbnails are known, for the thumbnailer's own tests and
// for the run through GNOME's thumbnail factory: pictures of four solid
// quarters, so that a pixel inside a quarter has the quarter's colour at any
// size, in each kind of file the thumbnailer decodes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kvf_builder.h"

struct Rgba {
    uint8_t red, green, blue, alpha;
};

// The colour of the quarter (x, y) lies in: top left red, top right green,
// bottom left blue, bottom right light grey.
Rgba quarter_colour(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// A pixel a thumbnail must have.
struct PixelCheck {
    uint32_t x, y;
    Rgba colour;
};

struct ThumbnailCase {
    std::string name; // the file's name, its extension one of the five
    KvfFixture file;
    uint32_t size;  // -s SIZE
    uint32_t width; // the thumbnail expected
    uint32_t height;
    std::vector<PixelCheck> pixels;
};

// One case per file kind, each under another of the five extensions (in
// mixed case): uncompressed true colour (at SIZE 128 and 256), run-length,
// colour-mapped, pixels twice as high as wide, and a damaged image whose
// stamp stands in.
std::vector<ThumbnailCase> thumbnail_cases();

// The bundled samples (128 x 96, under samples/), each with two pixels of
// its picture: the yellow block at the top left and the gradient beside it
// (grey levels in the colour-mapped one).  `file` is unused.
std::vector<ThumbnailCase> sample_cases();

// A solid stamp of `width` x `height` in (red, green, blue), 24-bit.
KvfFixtureStamp solid_stamp(uint8_t width, uint8_t height, Rgba colour);

// Run-length packets for one row of 24-bit pixels (B, G, R each): a run
// packet for each stretch of equal pixels, raw packets between them, none
// longer than 128 pixels.
std::vector<uint8_t> run_length_row(const std::vector<uint8_t>& bgr);
