// Shared pieces of the hostile-input tests: running the two built programs
// in a folder of their own, and the report lines every case repeats.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kvf_builder.h"
#include "run_program.h"

using Bytes = std::vector<uint8_t>;
using Environment = std::vector<std::pair<std::string, std::string>>;

const std::string kvfinfo_banner = "kvfinfo 1.0: report on one KVF image file\n";
const std::string minishow_banner = "minishow 1.0: KVF postage stamp viewer\n";
const std::string name_prompt = "Enter name of file to examine: ";
const std::string footer_seek_error = "Error seeking to end of file for possible extension data\n";
const std::string not_extended = "Tackup: File is not in extended KVF format.\n";
const std::string no_stamp = "Minishow: File does not contain postage stamp data.\n";

// The header every hostile fixture starts from: a 4 x 3 black-and-white
// image of 8-bit pixels with a 7-byte ID, 18 + 7 + 12 = 37 bytes when plain.
inline KvfFixtureHeader hostile_header() {
    KvfFixtureHeader h;
    h.image_type = 3;
    h.x_origin = 0x1234;
    h.y_origin = 0x5678;
    h.width = 4;
    h.height = 3;
    h.pixel_depth = 8;
    return h;
}

inline Bytes hostile_id() { return {'H', 'O', 'S', 'T', 'I', 'L', 'E'}; }
constexpr uint32_t hostile_plain_size = 37;

// The header report of hostile_header() with hostile_id().
const std::string hostile_header_report =
    "ID Field Length          =   7\n"
    "Color Map Type           =   0  (Color Map Data is Absent)\n"
    "Image Type               =   3\n"
    "  Uncompressed Black & White Image (e.g., KALVO 8/C8)\n"
    "Color Map Origin         = 0x0000 (    0)  (First Index To Be Loaded)\n"
    "Color Map Length         = 0x0000 (    0)\n"
    "Color Map Entry Size     =      0\n"
    "Image X-Origin, Y-Origin =  04660, 22136\n"
    "Image Width, Height      =  00004, 00003\n"
    "Image Pixel Depth        = 0x0008 (    8)\n"
    "Image Descriptor         = 0x0000\n"
    "  0 Attribute Bits Per Pixel\n"
    "  First Pixel Destination is Bottom Left\n"
    "Image ID:\n"
    "  HOSTILE\n";

const std::string wrong_plain_size =
    "Image File Format Error\n  Uncompressed File Size Should Be 37 Bytes\n";

// An extended file with the hostile header and an extension area of
// default fields (all blank or 0, version letter a space).
inline KvfFixture hostile_extended() {
    KvfFixture f = extended_fixture();
    f.header = hostile_header();
    f.image_id = hostile_id();
    return f;
}

// The extended file of the truncation loop: both tables, a 2 x 2 stamp and
// a developer directory of 2 entries.
inline KvfFixture hostile_full() {
    KvfFixture f = hostile_extended();
    f.color_correction = std::vector<uint16_t>{};
    f.scan_lines = std::vector<uint32_t>{};
    f.stamp = KvfFixtureStamp{2, 2, {0x10, 0x20, 0x30, 0x40}};
    f.developer_area = developer_directory(2);
    return f;
}

// The extension report of an area whose fields are all default, with
// `middle` in place of rows 13 to 15 (offsets, listings, stamp size).
inline std::string default_extension_report(const std::string& middle) {
    return "***** Extended KVF Fields *****\n"
           "Quintovare KVF File Format Version = 2.0\n"
           "Key Color: 0x00(0) Alpha, 0x00(0) Red, 0x00(0) Green, 0x00(0) Blue\n" +
           middle + "No Alpha Data Present\n";
}

// Runs the two built programs with the name (and more arguments) given, in
// `folder`, with standard input closed unless `input` is set.
struct HostileRun {
    std::string folder;
    Environment environment;
    std::optional<std::string> input;

    RunResult run(const char* program, const std::vector<std::string>& arguments) const {
        RunOptions options;
        options.working_directory = folder;
        options.environment = environment;
        options.input = input;
        return run_program(program, arguments, options);
    }
    RunResult kvfinfo(const std::vector<std::string>& arguments) const {
        return run(KVFINFO_PATH, arguments);
    }
    RunResult minishow(const std::vector<std::string>& arguments) const {
        return run(MINISHOW_PATH, arguments);
    }
};

// A run that ended by itself with status 0 and wrote nothing to stderr.
inline void expect_normal_end(const RunResult& result, const std::string& what) {
    EXPECT_FALSE(result.signalled) << what;
    EXPECT_EQ(result.status, 0) << what;
    EXPECT_EQ(result.err, "") << what;
}

// The variables that would change the board the emulated run finds.
inline void clear_board_environment() {
    for (const char* name : {"KALVO", "KALVO+", "KALVOSET", "KALVO_SIM", "KALVO_SIM_PORT",
                             "KALVO_SIM_SEGMENT", "KALVO_SIM_TRACE", "KALVO_SIM_DUMP",
                             "KALVO_SIM_SNAPSHOT", "KALVO_SIM_DISPLAY"}) {
        unsetenv(name);
    }
}
