// kvfconvert's command line.
#pragma once

#include <string>

#include "batch_options.h"
#include "output_format.h"
#include "output_options.h"

struct ConvertOptions {
    OutputOptions output; // -o, -d, --help, --version and the FILEs
    BatchOptions batch;   // -r, -j, --files-from, -0, --shard, --progress
    FormatOptions format; // -t and how each format is written
    bool no_clobber;      // -n: an output that exists is skipped
    bool verbose;         // -v: a line for each skip, and the summary
    bool quiet;           // -q: no summary, no warnings
};

// Parses the arguments (getopt_long).  "-" (standard input) is taken only
// with -o, and -o not with -r or --files-from.  On a usage error returns
// false with `error` holding the line to print (without the program name).
bool parse_convert_options(int argc, char** argv, ConvertOptions& options, std::string& error);

// The --help text.
extern const char convert_help_text[];
