/*
 * Maps each result of getopt_long to a field of BatchOptions, one option at a time, then checks
 * the options against each other. The second step has to wait for the whole command line, since -0
 * may come before the --files-from it needs.
 */
#include "batch_options.h"

#include <cstring>

namespace {

// Starts above every character value, so options without a short form cannot collide with a letter
// returned by getopt_long.
enum BatchOptionValue {
    option_files_from = 0x1000,
    option_shard,
    option_progress,
    option_no_progress,
};

} // namespace

// With a null flag, getopt_long returns the last field, so --jobs and -j reach the same case. No
// all-zero entry ends this array; the table these are added to needs its own.
const option batch_long_options[batch_long_option_count] = {
    {"recursive", no_argument, nullptr, 'r'},
    {"jobs", required_argument, nullptr, 'j'},
    {"files-from", required_argument, nullptr, option_files_from},
    {"null", no_argument, nullptr, '0'},
    {"shard", required_argument, nullptr, option_shard},
    {"progress", no_argument, nullptr, option_progress},
    {"no-progress", no_argument, nullptr, option_no_progress},
};

// A refused value still returns true, because the option was recognised; callers must look at
// `error` as well.
bool take_batch_option(int choice, const char* value, BatchOptions& options, std::string& error) {
    switch (choice) {
    case 'r': options.recursive = true; return true;
    case 'j': {
        uint32_t jobs = 0;
        if (!parse_whole_number(value, value + std::strlen(value), jobs) || jobs < 1 ||
            jobs > batch_most_jobs) {
            error = std::string("-j takes a number of threads from 1 to 1024, not '") + value + "'";
        }
        options.jobs = jobs;
        return true;
    }
    case option_files_from: options.files_from = value; return true;
    case '0': options.null_separated = true; return true;
    case option_shard:
        if (!parse_path_shard(value, options.shard))
            error = std::string("--shard takes K/N with 1 <= K <= N, not '") + value + "'";
        return true;
    // Both switches set the same field, so the later one on the command line wins.
    case option_progress: options.progress = progress_forced; return true;
    case option_no_progress: options.progress = progress_off; return true;
    default: return false;
    }
}

std::string batch_options_error(const BatchOptions& options, char* const* paths, int count) {
    if (options.null_separated && options.files_from.empty()) return "-0 needs --files-from";
    if (options.files_from == "-") {
        // Standard input cannot be both the list and a file.
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(paths[i], "-") == 0)
                return "--files-from - reads standard input: - cannot also be a PATH";
        }
    }
    return std::string();
}
