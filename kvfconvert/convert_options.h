// kvfconvert's command line.
#pragma once

#include <string>

#include "output_options.h"

// Parses the arguments (getopt_long): -o, -d, --help, --version and the
// FILEs, "-" (standard input) only with -o.  On a usage error returns false
// with `error` holding the line to print (without the program name).
bool parse_convert_options(int argc, char** argv, OutputOptions& options, std::string& error);

// The --help text.
extern const char convert_help_text[];
