/*
 * Turns kvfstamp's arguments into a StampOptions and holds the help text. Parsing has two stages:
 * getopt_long first collects the options, then the remaining arguments become the files and the
 * combination is checked. The first rule broken sets the error line, and an empty error means
 * success.
 */
#include "stamp_options.h"

#include <getopt.h>

#include "command_line.h"

const char stamp_help_text[] =
    "Usage: kvfstamp [-o OUT.png | -d DIR] [--from-image] FILE...\n"
    "Write each KVF FILE's postage stamp as a PNG in the file's own colours.\n"
    "\n"
    "Without -o or -d, FILE's PNG goes next to it, named as the file found with\n"
    "its last extension replaced by -stamp.png (photo.kvf gives photo-stamp.png).\n"
    "\n"
    "  -o, --output=OUT.png  write the one FILE's PNG to OUT.png (- for standard output)\n"
    "  -d, --directory=DIR   write each PNG into DIR\n"
    "      --from-image      for a file without a postage stamp, make a thumbnail\n"
    "                        of at most 64 x 64 from its uncompressed image\n"
    "      --help            print this help and exit\n"
    "      --version         print the version and exit\n"
    "\n"
    "A FILE is tried as given, then with .kvf appended, then with .ozl, .pmr, .hyq\n"
    "and .zeb in place of everything from its first dot.\n"
    "Exit status: 0 when every PNG was written, 1 when any FILE failed, 2 for a\n"
    "usage error.\n";

namespace {

// Starts at 256, above the range of a single character, so these values cannot collide with 'o',
// 'd' or getopt's own ':' and '?'.
enum LongOnly { option_help = 256, option_version, option_from_image };

const option long_options[] = {
    {"output", required_argument, nullptr, 'o'},
    {"directory", required_argument, nullptr, 'd'},
    {"from-image", no_argument, nullptr, option_from_image},
    {"help", no_argument, nullptr, option_help},
    {"version", no_argument, nullptr, option_version},
    {nullptr, 0, nullptr, 0},
};

} // namespace

bool parse_stamp_options(int argc, char** argv, StampOptions& options, std::string& error) {
    options = StampOptions{};
    error.clear();
    // Stops getopt from printing its own messages; the caller prints the error line instead.
    opterr = 0;
    optind = 0; // start afresh: the run may be repeated in one process
    for (;;) {
        // The leading colon makes a missing argument come back as ':' rather than '?', so the two
        // failures can be told apart.
        const int c = getopt_long(argc, argv, ":o:d:", long_options, nullptr);
        if (c == -1) break;
        switch (c) {
        case 'o':
            options.to_output = true;
            options.output = optarg;
            break;
        case 'd':
            options.to_folder = true;
            options.folder = optarg;
            break;
        case option_from_image: options.from_image = true; break;
        case option_help: options.help = true; break;
        case option_version: options.version = true; break;
        default:
            error = getopt_failure_text(c, argv);
            return false;
        }
    }
    // Returns before the checks below, so --help works without a FILE. An option that getopt
    // rejects still fails, even after --help, because the loop reads them all first.
    if (options.help || options.version) return true;
    // optind now stands at the first argument that is not an option or an option's value.
    for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);
    if (options.to_output && options.to_folder) {
        error = "-o and -d cannot be used together";
    } else if (options.files.empty()) {
        error = "no FILE given";
    } else if (options.to_output && options.files.size() > 1) {
        // Several PNGs sent to one name would replace each other.
        error = "-o takes one FILE only";
    } else if (options.to_output && options.output.empty()) {
        // Reached by an argument that is present but empty, such as --output= with nothing after
        // it; getopt accepts that.
        error = "-o needs a file name";
    } else if (options.to_folder && options.folder.empty()) {
        error = "-d needs a folder name";
    }
    return error.empty();
}
