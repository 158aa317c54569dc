// The command line of kvf-thumbnailer: -s SIZE INPUT OUTPUT, as the
// desktops' thumbnail factories call it.
#pragma once

#include <cstdint>
#include <string>

struct ThumbnailerOptions {
    uint32_t size;      // the longest edge the thumbnail may have
    std::string input;  // the KVF file, opened by exactly this name
    std::string output; // the PNG to write
    bool help;
    bool version;
};

extern const char thumbnailer_help_text[];

// Parses the arguments.  False with `error` set (the text of a usage error)
// when they are not -s SIZE INPUT OUTPUT, --help or --version.  SIZE is a
// whole number from 1 to 4294967295 in decimal.
bool parse_thumbnailer_options(int argc, char** argv, ThumbnailerOptions& options,
                               std::string& error);
