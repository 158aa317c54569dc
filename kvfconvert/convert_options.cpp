#include "convert_options.h"

namespace {

bool take_option(void* context, int choice, const char* value, std::string& error) {
    ConvertOptions& options = *static_cast<ConvertOptions*>(context);
    return take_format_option(choice, value, options.format, error);
}

void finish_options(void* context, OutputOptions& output, std::string& error) {
    ConvertOptions& options = *static_cast<ConvertOptions*>(context);
    error = format_options_error(options.format, output);
}

} // namespace

const char convert_help_text[] =
    "Usage: kvfconvert [-o OUT | -d DIR] [options] FILE...\n"
    "Convert each FILE: a KVF file's image to PNG (by default), TIFF, PAM, PPM,\n"
    "PGM or KVF; a PNG to KVF.  The image comes out upright, grey images as grey,\n"
    "with alpha only when the file has it, and the file's author, comments, date,\n"
    "software, job name and image ID as the output's text.\n"
    "\n"
    "The format is -t's, else that of OUT's extension (.png, .kvf, .ozl, .pmr,\n"
    ".hyq, .zeb, .tif, .tiff, .pam, .ppm, .pgm), else PNG for a KVF FILE and KVF\n"
    "for a PNG.  Without -o or -d, FILE's output goes next to it, named as the\n"
    "file found with its last extension replaced by the format's (photo.kvf gives\n"
    "photo.png); a KVF FILE converted to KVF needs -o or -d.\n"
    "\n"
    "  -o, --output=OUT      write the one FILE's output to OUT (- for standard output)\n"
    "  -d, --directory=DIR   write each output into DIR\n"
    "  -t, --to=FORMAT       png, kvf, tiff, pam, ppm or pgm\n"
    "      --level=N         zlib's level for PNG and TIFF, 0 (none) to 9 (smallest)\n"
    "      --fast            level 1\n"
    "      --rgb             colour-mapped images as RGB, not as a palette\n"
    "      --flatten         alpha composited on black and dropped (PPM and PGM\n"
    "                        refuse alpha without it)\n"
    "      --partial         of an image cut short, write the complete rows (PNG)\n"
    "      --rle             KVF output run-length (the default for a PNG)\n"
    "      --uncompressed    KVF output uncompressed\n"
    "      --stamp           KVF output with a postage stamp, made when the FILE has\n"
    "                        none (the default for a PNG)\n"
    "      --no-stamp        KVF output without a postage stamp\n"
    "      --help            print this help and exit\n"
    "      --version         print the version and exit\n"
    "\n" OUTPUT_FILES_HELP;

bool parse_convert_options(int argc, char** argv, ConvertOptions& options, std::string& error) {
    options = ConvertOptions{};
    const OptionHook hook{format_long_options,  format_long_option_count - 1,
                          format_short_options, &options,
                          take_option,          finish_options};
    return parse_output_options(argc, argv, nullptr, 0, options.output, error, &hook);
}
