// kvfstamp's command line.
#pragma once

#include <string>
#include <vector>

struct StampOptions {
    bool help;
    bool version;
    bool from_image;       // --from-image: files without a stamp use their image
    bool to_output;        // -o OUT: one file, to OUT ("-": standard output)
    std::string output;
    bool to_folder;        // -d DIR: each PNG into DIR
    std::string folder;
    std::vector<std::string> files;
};

// Parses the arguments (getopt_long).  On a usage error returns false with
// `error` holding the line to print (without the program name).
bool parse_stamp_options(int argc, char** argv, StampOptions& options, std::string& error);

// The --help text.
extern const char stamp_help_text[];
