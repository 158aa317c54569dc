// kvfconvert's command line.
#pragma once

#include <string>

#include "output_format.h"
#include "output_options.h"

struct ConvertOptions {
    OutputOptions output; // -o, -d, --help, --version and the FILEs
    FormatOptions format; // -t and how each format is written
};

// Parses the arguments (getopt_long).  "-" (standard input) is taken only
// with -o.  On a usage error returns false with `error` holding the line to
// print (without the program name).
bool parse_convert_options(int argc, char** argv, ConvertOptions& options, std::string& error);

// The --help text.
extern const char convert_help_text[];
