// Writing a picture in Netpbm's binary forms, for pipelines: PAM (P7, with
// TUPLTYPE GRAYSCALE, RGB or RGB_ALPHA), PPM (P6) and PGM (P5), 8 bits a
// sample, row by row as the rows come.
#pragma once

#include <cstdint>
#include <cstdio>

#include "picture_file.h"

enum class NetpbmForm { pam, ppm, pgm };

struct NetpbmPicture {
    uint32_t width;
    uint32_t height;
    unsigned channels; // of the rows given: 1 grey, 3 RGB, 4 RGBA
    NetpbmForm form;
    // Alpha composited on black and dropped.  Without it PPM and PGM
    // refuse rows with alpha: they cannot hold it.
    bool flatten;
    const PictureRowSource* rows;
};

// The channels written: PAM keeps the rows' (less alpha when flattened),
// PPM writes 3 (grey repeated), PGM 1 (colour as (299 R + 587 G + 114 B +
// 500) / 1000, as the decoder makes grey).  0 when the form cannot hold
// the rows (alpha in PPM or PGM without `flatten`).
unsigned netpbm_channels(const NetpbmPicture& picture);

// Writes the header and every row to `stream` and flushes it.
bool write_netpbm_stream(FILE* stream, const NetpbmPicture& picture, PictureWriteError& error);

// The sink that writes `picture`; the picture must outlive the sink.
PictureSink netpbm_sink(const NetpbmPicture& picture);
