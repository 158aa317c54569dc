// kvfstamp's command line.
#pragma once

#include <string>

#include "output_options.h"

struct StampOptions {
    OutputOptions outputs; // -o, -d, --help, --version and the FILEs
    bool from_image;       // --from-image: files without a stamp use their image
};

// Parses the arguments (getopt_long).  On a usage error returns false with
// `error` holding the line to print (without the program name).
bool parse_stamp_options(int argc, char** argv, StampOptions& options, std::string& error);

// The --help text.
extern const char stamp_help_text[];
