/*
 * Turns the command line into an OutputOptions. The common options, the program's flags and the
 * hook's options are merged into one getopt_long table, and each choice is then sent to its owner.
 * Once all options are read, the hook's finish step runs and the combination of -o, -d and FILEs
 * is checked. Help or version skips those last steps.
 */
#include "output_options.h"

#include <getopt.h>

#include <vector>

#include "command_line.h"

namespace {

// Starting at 256 keeps these values apart from every short option letter. Flags take the values
// from option_first_flag up, one each in the order given.
enum LongOnly { option_help = 256, option_version, option_first_flag };

} // namespace

bool parse_output_options(int argc, char** argv, const FlagOption* flags, size_t flag_count,
                          OutputOptions& options, std::string& error, const OptionHook* hook) {
    options = OutputOptions{};
    error.clear();
    // Flags past the limit are dropped: they are not recognised and their values are not reset.
    if (flag_count > max_flag_options) flag_count = max_flag_options;
    std::vector<option> long_options = {
        {"output", required_argument, nullptr, 'o'},
        {"directory", required_argument, nullptr, 'd'},
        {"help", no_argument, nullptr, option_help},
        {"version", no_argument, nullptr, option_version},
    };
    for (size_t i = 0; i < flag_count; ++i) {
        long_options.push_back(
            option{flags[i].name, no_argument, nullptr, option_first_flag + static_cast<int>(i)});
        *flags[i].value = false;
    }
    // The leading ':' makes getopt_long return ':' for a missing argument instead of '?', which
    // getopt_failure_text relies on to tell the two apart.
    std::string short_options = ":o:d:";
    if (hook != nullptr) {
        long_options.insert(long_options.end(), hook->options, hook->options + hook->count);
        short_options += hook->short_options;
    }
    // getopt_long finds the end of the table by this all-zero entry, so it must be added after the
    // hook's options.
    long_options.push_back(option{nullptr, 0, nullptr, 0});
    opterr = 0;
    optind = 0; // start afresh: the run may be repeated in one process
    for (;;) {
        const int c = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr);
        if (c == -1) break;
        switch (c) {
        case 'o':
            options.to_output = true;
            // A repeated -o simply overwrites the earlier name; the last one counts.
            options.output = optarg;
            break;
        case 'd':
            options.to_folder = true;
            options.folder = optarg;
            break;
        case option_help: options.help = true; break;
        case option_version: options.version = true; break;
        default:
            // With two flags the values are 258 and 259, and 259 sets flags[1]. A hook's own
            // choices must avoid this range and the cases above, because those are matched first.
            if (c >= option_first_flag && c < option_first_flag + static_cast<int>(flag_count)) {
                *flags[c - option_first_flag].value = true;
                break;
            }
            // '?' and ':' are getopt_long's failures and are not offered to the hook. A hook that
            // returns true with `error` set has recognised its option but refused the value.
            if (c != '?' && c != ':' && hook != nullptr &&
                hook->take(hook->context, c, optarg, error)) {
                if (!error.empty()) return false;
                break;
            }
            error = getopt_failure_text(c, argv);
            return false;
        }
    }
    // Help and version need no FILE, so they return before those checks; a bad option anywhere
    // before "--" has still been refused by then.
    if (options.help || options.version) return true;
    // getopt_long moves the operands behind the options as it goes, so by now the FILEs are
    // everything from optind on.
    for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);
    // Must run before the checks below, since it may set files_listed and so allow a line without
    // any FILE.
    if (hook != nullptr && hook->finish != nullptr) {
        hook->finish(hook->context, options, error);
        if (!error.empty()) return false;
    }
    if (options.to_output && options.to_folder) {
        error = "-o and -d cannot be used together";
    } else if (options.files.empty() && !options.files_listed) {
        error = "no FILE given";
    } else if (options.to_output && options.files.size() > 1) {
        error = "-o takes one FILE only";
    } else if (options.to_output && options.output.empty()) {
        error = "-o needs a file name";
    } else if (options.to_folder && options.folder.empty()) {
        error = "-d needs a folder name";
    } else if (!options.to_output) {
        // Standard input has no file name from which an output name could be derived.
        for (const std::string& file : options.files) {
            if (file == standard_input_file) error = "- (standard input) needs -o";
        }
    }
    return error.empty();
}
