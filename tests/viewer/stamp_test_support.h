// Helpers of the kvfstamp tests: decoding the PNGs it writes, and running
// the built program with standard output sent to a chosen descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kvf_builder.h"
#include "run_program.h"

// A decoded PNG: 8-bit RGB or RGBA rows, top first, and its pHYs and gAMA.
struct DecodedPng {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned channels = 0; // 3 or 4
    std::vector<uint8_t> pixels;
    bool has_phys = false;
    uint32_t phys_x = 0;
    uint32_t phys_y = 0;
    int phys_unit = -1;
    bool has_gamma = false;
    uint32_t gamma = 0;
};

DecodedPng decode_png_file(const std::string& path);
DecodedPng decode_png_bytes(const std::vector<uint8_t>& bytes);

// One pixel of a decoded PNG as a vector of its channels.
std::vector<uint8_t> png_pixel(const DecodedPng& png, uint32_t x, uint32_t y);

struct SpawnResult {
    int status = -1; // exit status, or 128 + signal
    std::string err;
    long max_rss_kb = 0;
};

// How the child's standard output is set up.
enum class ChildOutput { null_device, full_device, closed_pipe };

// Runs the built kvfstamp with `arguments`, standard input closed.
SpawnResult spawn_kvfstamp(const std::vector<std::string>& arguments, ChildOutput output,
                           const std::string& working_directory = std::string());

// An extended file whose stamp has the given depth, descriptor and pixel
// bytes; the extension's alpha attribute as given.
KvfFixture stamp_fixture(uint8_t depth, uint8_t descriptor, uint8_t width, uint8_t height,
                         const std::vector<uint8_t>& pixels, uint8_t alpha_attribute = 0);

