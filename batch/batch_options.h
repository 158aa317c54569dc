// The options every batch run takes, kvfinfo's and kvfconvert's alike:
// -r, -j N, --files-from FILE, -0, --shard K/N, --progress, --no-progress.
// Each program runs its own getopt_long loop over its own table, to which
// these entries are added, and hands each choice to take_batch_option.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <string>

#include "batch_progress.h"
#include "path_shard.h"

struct BatchOptions {
    bool recursive;
    unsigned jobs;          // threads; 0: one per CPU the process may use
    std::string files_from; // a list of paths ("-": standard input), or empty
    bool null_separated;    // -0: the list's paths end with a NUL byte
    PathShard shard;        // --shard K/N
    ProgressChoice progress;
};

// The long options, and the short ones for getopt's string.
constexpr size_t batch_long_option_count = 7;
extern const option batch_long_options[batch_long_option_count];
constexpr char batch_short_options[] = "rj:0";

// More threads than this are refused as a likely typo.
constexpr unsigned batch_most_jobs = 1024;

// Takes one result of getopt_long (`value`: optarg).  False when it is not
// one of these options; true when it is, with `error` set when its value is
// refused.
bool take_batch_option(int choice, const char* value, BatchOptions& options, std::string& error);

// The checks that concern these options once the command line is read;
// `paths` are the PATH or FILE operands.  Empty when all is well.
std::string batch_options_error(const BatchOptions& options, char* const* paths, int count);
