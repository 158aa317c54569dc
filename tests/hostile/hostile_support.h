// Shared pieces of the hostile-input tests: running the two built programs
// in a folder of their own, and the report lines every case repeats.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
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

// Report lines in the formats kvfinfo prints them.
inline std::string hex_offset(uint32_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(offset));
    return text;
}

inline std::string color_entry_line(unsigned i, unsigned a, unsigned r, unsigned g, unsigned b) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "Color Entry %3u: 0x%04x(%5u) A, 0x%04x(%5u) R, 0x%04x(%5u) G, 0x%04x(%5u) B\n",
                  i, a, a, r, r, g, g, b, b);
    return text;
}

inline std::string scan_line(unsigned row, uint32_t entry) {
    char text[64];
    std::snprintf(text, sizeof text, "Scan Line %6u, Offset 0x%08lx(%8d)\n", row,
                  static_cast<unsigned long>(entry), static_cast<int>(static_cast<int32_t>(entry)));
    return text;
}

// Colour-correction listing: entry 0 as given, every other entry 0.
inline std::string color_listing(unsigned a, unsigned r, unsigned g, unsigned b) {
    std::string text = "Color Correction Table:\n" + color_entry_line(0, a, r, g, b);
    for (unsigned i = 1; i < 256; ++i) text += color_entry_line(i, 0, 0, 0, 0);
    return text;
}

inline std::string color_offset_line(uint32_t offset) {
    return "Color Correction Offset            = " + hex_offset(offset) + "\n";
}
inline std::string stamp_lines(uint32_t offset, const std::string& size) {
    return "Postage Stamp Offset               = " + hex_offset(offset) +
           "\nPostage Stamp Width, Height        = " + size + "\n";
}
inline std::string scan_offset_line(uint32_t offset) {
    return "Scan Line Offset                   = " + hex_offset(offset) + "\n";
}

const std::string zero_key_color =
    "Key Color: 0x00(0) Alpha, 0x00(0) Red, 0x00(0) Green, 0x00(0) Blue\n";
// The version line of an area whose version and letter bytes are both 0:
// the zero letter byte is written as it is.
const std::string zero_version_line =
    std::string("Software Version                   = 0.0") + '\0' + "\n";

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
    // When >= 0: the user the programs run as (see RunOptions::user).
    int user = -1;

    RunResult run(const char* program, const std::vector<std::string>& arguments) const {
        RunOptions options;
        options.working_directory = folder;
        options.environment = environment;
        options.input = input;
        options.user = user;
        return run_program(program, arguments, options);
    }
    RunResult kvfinfo(const std::vector<std::string>& arguments) const {
        return run(KVFINFO_PATH, arguments);
    }
    RunResult minishow(const std::vector<std::string>& arguments) const {
        return run(MINISHOW_PATH, arguments);
    }
};

// The variables that would change the board the emulated run finds.
inline void clear_board_environment() {
    for (const char* name :
         {"KALVO", "KALVO+", "KALVOSET", "KALVO_SIM", "KALVO_SIM_PORT", "KALVO_SIM_SEGMENT",
          "KALVO_SIM_TRACE", "KALVO_SIM_DUMP", "KALVO_SIM_SNAPSHOT", "KALVO_SIM_DISPLAY"}) {
        unsetenv(name);
    }
}

// The runner most cases use: a new folder, no board variables inherited,
// a 16-bit emulated board.  The caller removes the folder.
inline HostileRun runner_in_new_folder() {
    clear_board_environment();
    HostileRun runner;
    runner.folder = make_temp_dir();
    runner.environment = {{"KALVO_SIM", "16"}};
    return runner;
}

// A run that ended by itself with status 0 and wrote nothing to stderr.
inline void expect_normal_end(const RunResult& result, const std::string& what) {
    EXPECT_FALSE(result.signalled) << what;
    EXPECT_EQ(result.status, 0) << what;
    EXPECT_EQ(result.err, "") << what;
}
