// The command line of the programs that write one file per FILE (kvfstamp,
// kvfconvert): [-o OUT | -d DIR] [flags] FILE..., --help, --version.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <string>
#include <vector>

// The end of the help of every program that writes one PNG per FILE: how
// FILEs are found and the exit statuses.
#define OUTPUT_FILES_HELP                                                                          \
    "A FILE that does not exist is tried with .kvf appended to its file name, then\n"              \
    "with that name's extension replaced by .ozl, .pmr, .hyq and .zeb; the folders\n"              \
    "in it never change, and the output is named after the file read.  - reads\n"                  \
    "standard input (with -o only).\n"                                                             \
    "Exit status: 0 when every output was written, 1 when any FILE failed, 2 for a\n"                 \
    "usage error.\n"

// The FILE that stands for standard input; it is taken only with -o.
constexpr char standard_input_file[] = "-";

struct OutputOptions {
    bool help;
    bool version;
    bool to_output; // -o OUT: one file, to OUT ("-": standard output)
    std::string output;
    bool to_folder; // -d DIR: each file into DIR
    std::string folder;
    std::vector<std::string> files;
    bool files_listed; // FILEs also come from a list: naming none is no error
};

// A long option without an argument that a program adds, such as
// kvfstamp's --from-image: `*value` becomes true when it is given.
struct FlagOption {
    const char* name;
    bool* value;
};

// The most flags a program may add.
constexpr size_t max_flag_options = 8;

// Options of a program's own that take values or short letters: its
// entries for getopt_long, its letters, and what takes each choice (false
// when the choice is not one of them; true with `error` set when its value
// is refused).  `finish` runs once every option is read, before the checks
// of the FILEs, and may set `files_listed` or refuse the line.
struct OptionHook {
    const option* options;
    size_t count;
    const char* short_options;
    void* context;
    bool (*take)(void* context, int choice, const char* value, std::string& error);
    void (*finish)(void* context, OutputOptions& options, std::string& error);
};

// Parses the arguments with getopt_long (options may follow the FILEs
// until "--").  On a usage error returns false with `error` holding the
// line to print (without the program name).
bool parse_output_options(int argc, char** argv, const FlagOption* flags, size_t flag_count,
                          OutputOptions& options, std::string& error,
                          const OptionHook* hook = nullptr);
