// Writing a picture as an 8-bit RGB or RGBA PNG through libpng, with the
// pixel aspect ratio (pHYs) and gamma (gAMA) of the KVF extension area.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

struct StampPicture {
    uint32_t width;
    uint32_t height;
    unsigned channels;     // 3: RGB, 4: RGBA
    const uint8_t* pixels; // rows top first, width x channels bytes each
    // pHYs when both are non-zero: a pixel's width to height is
    // numerator to denominator.
    uint16_t aspect_numerator;
    uint16_t aspect_denominator;
    // gAMA when both are non-zero and the value fits (png_gamma_value).
    uint16_t gamma_numerator;
    uint16_t gamma_denominator;
};

// Why a PNG could not be written: libpng's message, or the system error
// of the write, the flush, the temporary file or the rename.
struct PngWriteError {
    int system_error;   // errno, or 0
    char message[160];  // libpng's or ours; empty when system_error says it
};

// The gAMA value for gamma = numerator / denominator: 100000 times the
// file gamma's inverse, rounded.  False when a field is 0 or the value lies
// outside 16 .. 625,000,000, which libpng refuses.
bool png_gamma_value(uint16_t numerator, uint16_t denominator, uint32_t& value);

// Writes the PNG to an open stream and flushes it.
bool write_png_stream(FILE* stream, const StampPicture& picture, PngWriteError& error);

// Writes the PNG to `path` as a whole: into a temporary file in the same
// folder, given `mode`, then renamed over `path`.  On failure nothing is
// left behind and an existing `path` is untouched.
bool write_png_file(const std::string& path, const StampPicture& picture, mode_t mode,
                    PngWriteError& error);
