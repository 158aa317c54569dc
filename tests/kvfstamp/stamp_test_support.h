// Helpers of the kvfstamp tests: running the built program with standard
// output sent to a chosen descriptor, and stamp fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kvf_builder.h"
#include "png_decoding.h"
#include "run_program.h"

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
