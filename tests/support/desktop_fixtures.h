// The KVF files the desktop plugins' tests open through their toolkits:
// one of each kind the decoder gives a toolkit (grey, true colour of each
// depth, alpha, run-length, colour-mapped with maps an 8-bit colour table
// holds and one it cannot, an index outside the map, each orientation), with and without metadata, and the
// damaged files each plugin must refuse with an error.
#pragma once

#include <string>
#include <vector>

#include "kvf_builder.h"

struct DesktopFixture {
    std::string name; // the file's name, its extension one of the five
    std::vector<uint8_t> bytes;
};

// Files the library decodes: each must open, with the library's pixels.
std::vector<DesktopFixture> readable_fixtures();

// Files each plugin must refuse with an error and no crash: a cut image,
// a header over the library's default limits, a file with no image but a
// postage stamp (never shown instead), and a file that is not KVF.
std::vector<DesktopFixture> damaged_fixtures();
