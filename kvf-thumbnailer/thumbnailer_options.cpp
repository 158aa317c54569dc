/*
 * Turns the arguments into ThumbnailerOptions or the text of a usage error, printing nothing
 * itself. getopt_long takes the options first; what is left from optind on must then be INPUT and
 * OUTPUT. The parse goes through getopt's global variables, so two parses must not run at the same
 * time.
 */
#include "thumbnailer_options.h"

#include <getopt.h>

#include "command_line.h"

const char thumbnailer_help_text[] =
    "Usage: kvf-thumbnailer -s SIZE INPUT OUTPUT\n"
    "Write a thumbnail of the KVF file INPUT to OUTPUT as an 8-bit RGBA PNG whose\n"
    "longer edge is at most SIZE pixels, as the desktops' file managers ask for.\n"
    "\n"
    "  -s, --size=SIZE  the longest edge in pixels (a picture is never enlarged)\n"
    "      --help       print this help and exit\n"
    "      --version    print the version and exit\n"
    "\n"
    "The thumbnail is the image shrunk with a box filter, the pixel aspect ratio\n"
    "applied; when the image cannot be decoded, the file's postage stamp.\n"
    "Exit status: 0 when OUTPUT was written, 1 when it was not (nothing is left at\n"
    "OUTPUT), 2 for a usage error.\n";

namespace {

// From 256 up, these codes cannot equal a character such as 's', or the '?' and ':' that
// getopt_long returns for errors.
enum LongOnly { option_help = 256, option_version };

const option long_options[] = {
    {"size", required_argument, nullptr, 's'},
    {"help", no_argument, nullptr, option_help},
    {"version", no_argument, nullptr, option_version},
    {nullptr, 0, nullptr, 0},
};

// SIZE: decimal digits only, 1 .. 2^32 - 1.
bool parse_size(const char* text, uint32_t& size) {
    if (*text == '\0') return false;
    uint64_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*c - '0');
        // Checked after each digit, so value is at most 4294967295 before the next multiplication
        // and cannot overflow 64 bits; 4294967296 is refused at its last digit.
        if (value > UINT32_MAX) return false;
    }
    if (value == 0) return false;
    size = static_cast<uint32_t>(value);
    return true;
}

} // namespace

bool parse_thumbnailer_options(int argc, char** argv, ThumbnailerOptions& options,
                               std::string& error) {
    options = ThumbnailerOptions{};
    error.clear();
    bool size_given = false;
    opterr = 0;
    optind = 0; // start afresh: the run may be repeated in one process
    for (;;) {
        // The leading ':' makes a missing argument come back as ':' instead of '?', so
        // getopt_failure_text can tell the two apart.
        const int c = getopt_long(argc, argv, ":s:", long_options, nullptr);
        if (c == -1) break;
        switch (c) {
        case 's':
            if (!parse_size(optarg, options.size)) {
                error =
                    std::string("SIZE '") + optarg + "' is not a whole number from 1 to 4294967295";
                return false;
            }
            size_given = true;
            break;
        case option_help: options.help = true; break;
        case option_version: options.version = true; break;
        default: error = getopt_failure_text(c, argv); return false;
        }
    }
    // Reached only when every option was accepted: --help needs no SIZE or operands, but --help -s
    // 0 is still an error.
    if (options.help || options.version) return true;
    const int operands = argc - optind;
    if (!size_given) {
        error = "no -s SIZE given";
    } else if (operands < 2) {
        error = operands == 0 ? "no INPUT and OUTPUT given" : "no OUTPUT given";
    } else if (operands > 2) {
        error = std::string("unexpected argument '") + argv[optind + 2] + "'";
    } else if (argv[optind][0] == '\0' || argv[optind + 1][0] == '\0') {
        // Exactly two operands are left here, so both names exist and only their emptiness needs a
        // test.
        error = "INPUT and OUTPUT need names";
    } else {
        options.input = argv[optind];
        options.output = argv[optind + 1];
    }
    return error.empty();
}
