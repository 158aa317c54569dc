#include "convert_options.h"

const char convert_help_text[] =
    "Usage: kvfconvert [-o OUT.png | -d DIR] FILE...\n"
    "Write each KVF FILE's image as an 8-bit PNG: upright, grey images as grey,\n"
    "with alpha only when the file has it, and the file's author, comments, date,\n"
    "software, job name and image ID as the PNG's text.\n"
    "\n"
    "Without -o or -d, FILE's PNG goes next to it, named as the file found with\n"
    "its last extension replaced by .png (photo.kvf gives photo.png).\n"
    "\n"
    "  -o, --output=OUT.png  write the one FILE's PNG to OUT.png (- for standard output)\n"
    "  -d, --directory=DIR   write each PNG into DIR\n"
    "      --help            print this help and exit\n"
    "      --version         print the version and exit\n"
    "\n" OUTPUT_FILES_HELP;

bool parse_convert_options(int argc, char** argv, OutputOptions& options, std::string& error) {
    return parse_output_options(argc, argv, nullptr, 0, options, error);
}
