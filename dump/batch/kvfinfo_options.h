// The command line of kvfinfo's modes for scripts: --json, --check, --help
// and --version, one of them the first argument.
#pragma once

#include <string>

#include "batch_options.h"

enum KvfinfoMode {
    mode_json,
    mode_check,
    mode_help,
    mode_version,
    mode_usage_error,
};

struct KvfinfoOptions {
    KvfinfoMode mode;
    bool tables;
    bool quick;         // the image data is not walked
    BatchOptions batch; // -r, -j, --files-from, -0, --shard, --progress
    int first_path;     // index in argv of the first PATH
    std::string error;  // for mode_usage_error: the one line to print, its line end included
};

// True when the first argument is one of the four options that choose
// these modes; any other first argument keeps the classic report.
bool is_mode_option(const char* argument);

// Parses argv (argv[1] being one of the mode options).  Options may come
// before, between and after the PATHs, up to a "--"; argv is reordered so
// that the PATHs come last, from `first_path` on.
KvfinfoOptions parse_kvfinfo_options(int argc, char** argv);

extern const char kvfinfo_help_text[];
