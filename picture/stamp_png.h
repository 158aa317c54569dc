// Writing a picture as an 8-bit grey, RGB or RGBA PNG through libpng, with
// the pixel aspect ratio (pHYs) and gamma (gAMA) of the KVF extension area
// and text chunks; from a whole picture in memory or row by row.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <kvf/kvf.h>

#include "output_target.h"

// Rows made while the PNG is written, so that a picture need never be held
// whole: `next` fills `row` (width x channels bytes) with the next row, top
// first.  False stops the writing; the source keeps why.
struct PngRowSource {
    void* context;
    bool (*next)(void* context, uint8_t* row);
};

// A text chunk: Latin-1 bytes in tEXt, or UTF-8 in iTXt.  No zero bytes.
struct PngText {
    const char* keyword; // a PNG keyword: "Author", "Comment", ...
    const char* text;
    size_t length;
    bool utf8;
};

struct StampPicture {
    uint32_t width;
    uint32_t height;
    unsigned channels;     // 1: grey, 3: RGB, 4: RGBA
    const uint8_t* pixels; // rows top first, width x channels bytes each; or
                           // null when `rows` makes them
    // pHYs when both are non-zero: a pixel's width to height is
    // numerator to denominator.
    uint16_t aspect_numerator;
    uint16_t aspect_denominator;
    // gAMA when both are non-zero and the value fits (png_gamma_value).
    uint16_t gamma_numerator;
    uint16_t gamma_denominator;
    const PngRowSource* rows; // used when `pixels` is null
    const PngText* texts;     // written before the pixels, in this order
    size_t text_count;
};

// Why a PNG could not be written: libpng's message, or the system error
// of the write, the flush, the temporary file or the rename.
struct PngWriteError {
    int system_error;  // errno, or 0
    char message[160]; // libpng's or ours; empty when system_error says it
    bool rows_failed;  // the row source stopped: its own failure says why
};

// The gAMA value for gamma = numerator / denominator: 100000 times the
// file gamma's inverse, rounded.  False when a field is 0 or the value lies
// outside 16 .. 625,000,000, which libpng refuses.
bool png_gamma_value(uint16_t numerator, uint16_t denominator, uint32_t& value);

// Writes the PNG to an open stream and flushes it.  libpng takes its
// memory from `allocator` (both functions set), or, when it is null, its
// own (malloc and free).
bool write_png_stream(FILE* stream, const StampPicture& picture, PngWriteError& error,
                      const KvfAllocator* allocator = nullptr);

// Writes the PNG to a classified output: a regular or absent target as a
// whole, into a temporary file beside it (`temporary_prefix`-XXXXXX, such
// as .kvfstamp-XXXXXX) renamed over it when complete, with the old file's
// permission bits or `new_mode`; a device, FIFO or socket directly.  On
// failure no temporary file is left and an existing file is untouched.  A
// refused target is not written.
bool write_png_file(const OutputTarget& target, const StampPicture& picture, mode_t new_mode,
                    const char* temporary_prefix, PngWriteError& error);
