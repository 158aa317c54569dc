// Writing a picture as a TIFF through libtiff: grey, RGB, RGBA (alpha
// unassociated) or a palette, 8 bits a sample, Deflate-compressed, in
// strips written as the rows come; BigTIFF when the file may pass 4 GiB;
// the texts in their own tags.
#pragma once

#include <cstdint>
#include <cstdio>

#include "picture_file.h"

struct TiffPicture {
    uint32_t width;
    uint32_t height;
    unsigned channels; // of the rows: 1 grey (or palette indices), 3 RGB, 4 RGBA
    // A palette TIFF when `palette_size` is 1 to 256: one index a pixel
    // into `palette`, palette_size RGB entries (3 bytes each).
    const uint8_t* palette;
    unsigned palette_size;
    // Deflate's level 1-9 when `level_given` (0 writes the strips
    // uncompressed); else zlib's default.
    bool level_given;
    int level;
    // Each text when not null: Artist, ImageDescription, DateTime
    // ("YYYY:MM:DD HH:MM:SS"), Software, DocumentName; their bytes as given.
    const char* artist;
    const char* description;
    const char* date_time;
    const char* software;
    const char* document_name;
    // XResolution and YResolution with no unit when both are non-zero: a
    // pixel's width to height is numerator to denominator.
    uint16_t aspect_numerator;
    uint16_t aspect_denominator;
    const PictureRowSource* rows;
};

// True when the TIFF may pass 4 GiB (its raw samples and what Deflate may
// add to them): it is written as BigTIFF.
bool tiff_needs_big_offsets(const TiffPicture& picture);

// Writes the TIFF to `stream`: directly when it is a regular file at its
// start, else through an unlinked temporary file in $TMPDIR (libtiff
// seeks) copied to it.  Flushes the stream.
bool write_tiff_stream(FILE* stream, const TiffPicture& picture, PictureWriteError& error);

// The sink that writes `picture`; the picture must outlive the sink.
PictureSink tiff_sink(const TiffPicture& picture);
