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
#include "picture_file.h"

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
    unsigned channels;     // 1: grey, 2: grey and alpha, 3: RGB, 4: RGBA
    const uint8_t* pixels; // rows top first, width x channels bytes each; or
                           // null when `rows` makes them
    // pHYs when both are non-zero: a pixel's width to height is
    // numerator to denominator.
    uint16_t aspect_numerator;
    uint16_t aspect_denominator;
    // gAMA when both are non-zero and the value fits (png_gamma_value).
    uint16_t gamma_numerator;
    uint16_t gamma_denominator;
    const PictureRowSource* rows; // used when `pixels` is null
    const PngText* texts;         // written before the pixels, in this order
    size_t text_count;
    // zlib's level 0-9 when `level_given`; else the default settings
    // (png_compression).
    bool level_given;
    int level;
    // A palette PNG when `palette_size` is 1 to 256: the rows hold one index
    // a pixel (`channels` 1) into `palette`, palette_size RGBA entries; tRNS
    // when an entry's alpha is below 255.
    const uint8_t* palette;
    unsigned palette_size;
};

// How the rows are filtered and compressed.
struct PngCompression {
    int level;    // zlib's 0-9
    int strategy; // zlib's Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE ...
    int filters;  // libpng's PNG_FILTER_ bits; several: chosen row by row
};

// How many of the first rows the default settings are chosen from.
constexpr uint32_t png_sample_rows = 16;

// The settings a picture is written with, from its first `row_count` rows
// (`rows`, packed).  By default, measured on 4096 x 4096 pictures
// (bench/png_settings_bench.cpp): a photograph-like picture, whose rows
// differ from the rows above in most bytes, with the Up filter at zlib's
// level 3 (under a quarter of the time of libpng's defaults, a file a few
// per cent smaller); a drawing, whose rows mostly repeat the ones above,
// with libpng's defaults, a filter chosen row by row at level 6 (which is
// fast on such pictures, while level 3 makes them 2.5 times larger).  A
// palette with the Up filter at level 6.  A given level replaces the
// default's level and keeps its filters.
PngCompression png_compression(const StampPicture& picture, const uint8_t* rows,
                               uint32_t row_count);

// The sink that writes `picture` as a PNG (write_png_stream); the picture
// must outlive the sink.
PictureSink png_sink(const StampPicture& picture);

// The gAMA value for gamma = numerator / denominator: 100000 times the
// file gamma's inverse, rounded.  False when a field is 0 or the value lies
// outside 16 .. 625,000,000, which libpng refuses.
bool png_gamma_value(uint16_t numerator, uint16_t denominator, uint32_t& value);

// Writes the PNG to an open stream and flushes it.  libpng takes its
// memory from `allocator` (both functions set), or, when it is null, its
// own (malloc and free).
bool write_png_stream(FILE* stream, const StampPicture& picture, PictureWriteError& error,
                      const KvfAllocator* allocator = nullptr);

// Writes the PNG to a classified output: a regular or absent target as a
// whole, into a temporary file beside it (`temporary_prefix`-XXXXXX, such
// as .kvfstamp-XXXXXX) renamed over it when complete, with the old file's
// permission bits or `new_mode`; a device, FIFO or socket directly.  On
// failure no temporary file is left and an existing file is untouched.  A
// refused target is not written.
bool write_png_file(const OutputTarget& target, const StampPicture& picture, mode_t new_mode,
                    const char* temporary_prefix, PictureWriteError& error);
