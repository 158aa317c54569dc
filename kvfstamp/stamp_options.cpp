/*
 * Holds the help text and parses the command line by giving the shared output parser one flag
 * more, --from-image. The results of both land in one StampOptions.
 */
#include "stamp_options.h"

const char stamp_help_text[] =
    "Usage: kvfstamp [-o OUT.png | -d DIR] [--from-image] FILE...\n"
    "Write each KVF FILE's postage stamp as a PNG in the file's own colours.\n"
    "\n"
    "Without -o or -d, FILE's PNG goes next to it, named as the file found with\n"
    "its last extension replaced by -stamp.png (photo.kvf gives photo-stamp.png).\n"
    "\n"
    "  -o, --output=OUT.png  write the one FILE's PNG to OUT.png (- for standard\n"
    "                        output)\n"
    "  -d, --directory=DIR   write each PNG into DIR\n"
    "      --from-image      for a file without a postage stamp, make a thumbnail\n"
    "                        of at most 64 x 64 from its image\n"
    "      --help            print this help and exit\n"
    "      --version         print the version and exit\n"
    "\n" OUTPUT_FILES_HELP;

bool parse_stamp_options(int argc, char** argv, StampOptions& options, std::string& error) {
    // Reset first, so nothing stays from an earlier parse and from_image is false unless the flag
    // is given.
    options = StampOptions{};
    const FlagOption flags[] = {{"from-image", &options.from_image}};
    // The 1 is the number of entries in `flags` and has to grow with that table.
    return parse_output_options(argc, argv, flags, 1, options.outputs, error);
}
