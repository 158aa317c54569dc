/*
 * Parses the command line of the script modes into a KvfinfoOptions. getopt_long works from one
 * table joining kvfinfo's own options with the shared batch options; each choice is offered to
 * take_batch_option first and to the local switch second. Mode flags are only noted during the
 * scan, and conflicts are settled after it, so the order of the options does not matter. Any error
 * comes back as a result in mode_usage_error with its text ready to print.
 */
#include "batch/kvfinfo_options.h"

#include <getopt.h>

#include <cstring>

#include "command_line.h"

namespace {

// With a null flag pointer in the table, getopt_long returns these values itself. They start at 1
// because they share the return value with the short options' characters, which lie well above
// them.
enum LongOption {
    option_json = 1,
    option_check,
    option_tables,
    option_help,
    option_version,
    option_quick,
};

// Has to match the list below. One entry too many does not compile, but a count set too high
// leaves a zeroed entry whose null name ends the table early, hiding the batch options after it.
constexpr size_t own_option_count = 6;
const option own_options[own_option_count] = {
    {"json", no_argument, nullptr, option_json},
    {"check", no_argument, nullptr, option_check},
    {"tables", no_argument, nullptr, option_tables},
    {"help", no_argument, nullptr, option_help},
    {"version", no_argument, nullptr, option_version},
    {"quick", no_argument, nullptr, option_quick},
};

// kvfinfo's own options, then the batch options, then the end.
struct LongOptions {
    option entries[own_option_count + batch_long_option_count + 1];
};

LongOptions long_options() {
    LongOptions table{};
    size_t n = 0;
    for (const option& entry : own_options) table.entries[n++] = entry;
    for (const option& entry : batch_long_options) table.entries[n++] = entry;
    // getopt_long takes no count: it reads until an entry with a null name, and so does the loop
    // in unknown_option_text.
    table.entries[n] = option{nullptr, 0, nullptr, 0};
    return table;
}

// Starts from an empty result, so none of the options read before the error reach the caller.
KvfinfoOptions usage_error(const std::string& what) {
    KvfinfoOptions result{};
    result.mode = mode_usage_error;
    result.error = usage_error_line("kvfinfo", what);
    return result;
}

// What is wrong with the argument getopt refused: `element` is the argument,
// `short_option` the letter of a short one.
std::string unknown_option_text(const option* known_options, const char* element,
                                int short_option) {
    if (std::strncmp(element, "--", 2) != 0) {
        return std::string("unknown option '-") + static_cast<char>(short_option) + "'";
    }
    // A known name with "=" attached was refused for its value and not its name: --json=1 gives
    // "option '--json' takes no value", while --jsn=1 matches nothing and is reported as unknown,
    // value included.
    const char* equals = std::strchr(element, '=');
    if (equals != nullptr) {
        const std::string name(element + 2, equals);
        for (const option* known = known_options; known->name != nullptr; ++known) {
            if (name == known->name) return "option '--" + name + "' takes no value";
        }
    }
    return std::string("unknown option '") + element + "'";
}

} // namespace

// Kept by hand apart from the option tables, so an option added there needs its line here too. The
// exit statuses 0 and 1 named at the end are status_all_valid and status_not_all_valid.
const char kvfinfo_help_text[] =
    "Usage: kvfinfo [filename]\n"
    "       kvfinfo --json [-r] [--tables] [--quick] [-j N] [--files-from FILE [-0]]\n"
    "                      [--shard K/N] [--progress | --no-progress] PATH...\n"
    "       kvfinfo --check [-r] [--quick] [-j N] [--files-from FILE [-0]]\n"
    "                      [--shard K/N] [--progress | --no-progress] PATH...\n"
    "       kvfinfo --help | --version\n"
    "\n"
    "Without options, print a report of one KVF image file (prompting for its\n"
    "name when none is given).\n"
    "\n"
    "  --json           one JSON object per file, one per line\n"
    "  --check          one line per file: PATH: VERDICT[: problems]\n"
    "  -r, --recursive  walk folders among the PATHs for .kvf, .ozl, .pmr, .hyq\n"
    "                   and .zeb files\n"
    "  --tables         with --json: also the colour-correction and scan-line tables\n"
    "  --quick          do not read the image data through: every other area is\n"
    "                   still checked\n"
    "  -j, --jobs=N     examine files on N threads (default: one per CPU); the\n"
    "                   output is the same, in the same order\n"
    "  --files-from=FILE  also examine the paths listed in FILE, one per line\n"
    "                   (- for standard input)\n"
    "  -0, --null       with --files-from: the paths end with a NUL byte\n"
    "  --shard=K/N      examine only the paths of shard K of N (by a hash of\n"
    "                   each path), so that N runs together cover every file once\n"
    "  --progress       show how far the run is on standard error, which is done\n"
    "                   by default when it is a terminal and standard output is not\n"
    "  --no-progress    never show it\n"
    "  --help           print this summary\n"
    "  --version        print the program's name and version\n"
    "\n"
    "Options may follow the PATHs; after -- every argument is a PATH.  A PATH\n"
    "of - reads one file from standard input.  A PATH that does not exist is\n"
    "tried with .kvf appended to its file name, then with that name's extension\n"
    "replaced by .ozl, .pmr, .hyq and .zeb; the folders in it never change, and\n"
    "the line names the file read.  (The report without options replaces\n"
    "everything from the first '.' of the whole name.)  Verdicts: valid, damaged,\n"
    "not-kvf, unreadable.  Exit status: 0 when every file is valid, 1 when any\n"
    "is not or the output could not be written, 2 for a usage error.\n";

// Compares the whole argument, so an abbreviation such as --js, which getopt_long itself would
// accept, does not count as a mode option here.
bool is_mode_option(const char* argument) {
    return std::strcmp(argument, "--json") == 0 || std::strcmp(argument, "--check") == 0 ||
           std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0;
}

// argv is reordered in place by the scan. The result's first_path is an index into that new order,
// so the caller has to go on with the same argv.
KvfinfoOptions parse_kvfinfo_options(int argc, char** argv) {
    bool json = false, check = false, help = false, version = false;
    KvfinfoOptions result{};
    const LongOptions table = long_options();
    // The leading colon makes getopt return ':' for a missing argument, apart from the '?' of an
    // unknown option, so that each can have its own message.
    const std::string short_options = std::string(":") + batch_short_options;
    // A fresh scan each call; errors are reported here, in one line.
    // Options may follow the PATHs until "--": getopt moves the PATHs last.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int choice = getopt_long(argc, argv, short_options.c_str(), table.entries, nullptr);
        if (choice == -1) break;
        std::string refused;
        // A true return means the option was a batch one and is dealt with; `refused` then holds
        // text only if its value was not acceptable.
        if (take_batch_option(choice, optarg, result.batch, refused)) {
            if (!refused.empty()) return usage_error(refused);
            continue;
        }
        switch (choice) {
        case option_json: json = true; break;
        case option_check: check = true; break;
        case option_tables: result.tables = true; break;
        case option_quick: result.quick = true; break;
        case option_help: help = true; break;
        case option_version: version = true; break;
        case ':':
            return usage_error(std::string("option '") + argv[optind - 1] + "' needs an argument");
        default: return usage_error(unknown_option_text(table.entries, argv[optind - 1], optopt));
        }
    }
    // Help is tested first and version next, ahead of the checks on combinations, so --help --json
    // --check prints the help. An option refused during the scan has already returned as an error
    // by then, even beside --help.
    if (help) {
        result.mode = mode_help;
        return result;
    }
    if (version) {
        result.mode = mode_version;
        return result;
    }
    if (json && check) return usage_error("--json and --check cannot be used together");
    // Tables exist only in the JSON form, so asking for them without it is an error and not
    // silently ignored.
    if (result.tables && !json) return usage_error("--tables needs --json");
    // Checked on what is left after the options, since the rules for the batch options can depend
    // on the PATHs given with them.
    const std::string batch_error = batch_options_error(result.batch, argv + optind, argc - optind);
    if (!batch_error.empty()) return usage_error(batch_error);
    // A list given with --files-from is enough by itself; first_path then equals argc and the loop
    // over the arguments does nothing.
    if (optind >= argc && result.batch.files_from.empty()) return usage_error("no PATH given");
    // Both flags set was refused above, so testing one is enough. With neither set the mode is
    // check.
    result.mode = json ? mode_json : mode_check;
    result.first_path = optind;
    return result;
}
