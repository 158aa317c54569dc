// What kvfconvert writes: the output format, from -t/--to or the -o name's
// extension, else by the input (PNG for KVF, KVF for PNG), and the options
// that say how each format is written.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <string>

#include "output_options.h"

enum class OutputFormat { automatic, png, kvf, tiff, pam, ppm, pgm };

struct FormatOptions {
    OutputFormat to;  // -t, --to; automatic when not given
    bool level_given; // --level N, --fast (level 1)
    int level;
    bool fast;
    bool rgb;     // --rgb: colour-mapped images as RGB(A), not as a palette
    bool flatten; // --flatten: alpha composited on black and dropped
    bool partial; // --partial: the complete rows of a cut image
    bool rle;     // KVF output: run-length or --uncompressed
    bool uncompressed;
    bool stamp; // KVF output: a stamp made when there is none, or --no-stamp
    bool no_stamp;
};

// The long options, and the short ones for getopt's string.
constexpr size_t format_long_option_count = 11;
extern const option format_long_options[format_long_option_count];
constexpr char format_short_options[] = "t:";

// Takes one result of getopt_long (`value`: optarg).  False when it is not
// one of these options; true when it is, with `error` set when its value is
// refused.
bool take_format_option(int choice, const char* value, FormatOptions& options, std::string& error);

// The checks of these options once the command line is read: an -o name
// with an image extension we do not write, a -t the name contradicts, an
// option the format does not take.  Empty when all is well.
std::string format_options_error(const FormatOptions& options, const OutputOptions& output);

// The format a FILE is written in: -t's, else the -o name's, else PNG for
// a KVF input and KVF for a PNG input.
OutputFormat chosen_format(const FormatOptions& options, const OutputOptions& output,
                           bool input_is_png);

// What replaces a FILE's last extension in its output's name: ".png",
// ".kvf", ".tif", ".pam", ".ppm", ".pgm".
const char* format_ending(OutputFormat format);

// "PNG", "KVF", "TIFF", "PAM", "PPM", "PGM": as messages name the formats.
const char* format_title(OutputFormat format);

// True when `bytes` (`length` of them) begin with the PNG signature.
bool starts_as_png(const unsigned char* bytes, size_t length);
