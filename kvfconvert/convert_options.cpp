/*
 * Turns the command line into a ConvertOptions. The long and short options of the batch and format
 * groups are merged with three options of the program's own into one table, which is handed with
 * two callbacks to the shared parser, parse_output_options. One callback stores a single option;
 * the other checks combinations that no single option can judge. Both reach the same
 * ConvertOptions through an untyped context pointer, and both report a problem as text in `error`.
 */
#include "convert_options.h"

#include <cstring>

namespace {

// Each value is the option's short letter, so -n and --no-clobber arrive in take_option as the
// same choice.
enum ConvertOption {
    option_no_clobber = 'n',
    option_verbose = 'v',
    option_quiet = 'q',
};

// Must equal the number of entries option_table appends by hand: it sizes the array, and a larger
// number of appends would write past its end.
constexpr size_t own_option_count = 3;
// The format options' table ends with its zero entry, left out here.
constexpr size_t option_count =
    batch_long_option_count + (format_long_option_count - 1) + own_option_count;

// Filled to the last entry with no zero entry to end it, so a reader has to be given option_count
// as well.
struct ConvertOptionTable {
    option entries[option_count];
    std::string letters;
};

ConvertOptionTable option_table() {
    ConvertOptionTable table{};
    size_t n = 0;
    for (const option& entry : batch_long_options) table.entries[n++] = entry;
    // Stops one short of the count to drop the zero entry: with a count of 10, indices 0 to 8 are
    // copied. Kept, that entry would sit in the middle of the merged table.
    for (size_t i = 0; i + 1 < format_long_option_count; ++i) {
        table.entries[n++] = format_long_options[i];
    }
    table.entries[n++] = option{"no-clobber", no_argument, nullptr, option_no_clobber};
    table.entries[n++] = option{"verbose", no_argument, nullptr, option_verbose};
    table.entries[n++] = option{"quiet", no_argument, nullptr, option_quiet};
    // No colon follows n, v or q, because none of them takes a value.
    table.letters = std::string(batch_short_options) + format_short_options + "nvq";
    return table;
}

bool take_option(void* context, int choice, const char* value, std::string& error) {
    ConvertOptions& options = *static_cast<ConvertOptions*>(context);
    switch (choice) {
    case option_no_clobber: options.no_clobber = true; return true;
    case option_verbose: options.verbose = true; return true;
    case option_quiet: options.quiet = true; return true;
    default:
        // The batch options are tried only when the format options return false, so a choice known
        // to both would go to the format options.
        return take_format_option(choice, value, options.format, error) ||
               take_batch_option(choice, value, options.batch, error);
    }
}

void finish_options(void* context, OutputOptions& output, std::string& error) {
    ConvertOptions& options = *static_cast<ConvertOptions*>(context);
    // Either option makes the run a batch, even when it ends up naming a single file, so -o is
    // refused for both.
    const bool batch = options.batch.recursive || !options.batch.files_from.empty();
    if (output.to_output && batch) {
        error = "-o takes one FILE, not -r or --files-from";
        return;
    }
    // An empty string means no error; the first check that fails keeps its message, as the later
    // ones are not run.
    error = format_options_error(options.format, output);
    if (!error.empty()) return;
    std::vector<char*> files;
    // The pointers lead into the strings of output.files, so that list must not change while
    // `files` is in use.
    for (std::string& file : output.files) files.push_back(&file[0]);
    error = batch_options_error(options.batch, files.data(), static_cast<int>(files.size()));
    output.files_listed = !options.batch.files_from.empty();
}

} // namespace

// Written by hand, not built from the option table, so a new option has to be added in both
// places. OUTPUT_FILES_HELP must be a string literal to be joined to the end.
const char convert_help_text[] =
    "Usage: kvfconvert [-o OUT | -d DIR] [options] FILE...\n"
    "       kvfconvert [-d DIR] -r [options] FOLDER...\n"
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
    "  -o, --output=OUT      write the one FILE's output to OUT (- for standard\n"
    "                        output)\n"
    "  -d, --directory=DIR   write each output into DIR; a file found by walking\n"
    "                        keeps its path below the folder walked\n"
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
    "  -r, --recursive       walk folders among the FILEs for .kvf, .ozl, .pmr, .hyq\n"
    "                        and .zeb files (with -t kvf .png files too)\n"
    "  -j, --jobs=N          convert on N threads (default: one per CPU); the\n"
    "                        messages and the exit status are those of one\n"
    "      --files-from=FILE  also convert the files listed in FILE, one per line\n"
    "                        (- for standard input)\n"
    "  -0, --null            with --files-from: the names end with a NUL byte\n"
    "      --shard=K/N       convert only the files of shard K of N (by a hash of\n"
    "                        each name), so that N runs cover every file once\n"
    "  -n, --no-clobber      skip a FILE whose output exists already\n"
    "  -v, --verbose         say which FILEs were skipped, and sum up at the end\n"
    "  -q, --quiet           no warnings and no summary (--partial's line stays)\n"
    "      --progress        show how far the run is on standard error (by default\n"
    "                        when it is a terminal and standard output is not)\n"
    "      --no-progress     never show it\n"
    "      --help            print this help and exit\n"
    "      --version         print the version and exit\n"
    "\n"
    "With -r or --files-from the run ends with one line: how many files were\n"
    "converted, failed and skipped.\n"
    "\n" OUTPUT_FILES_HELP;

// Whatever `options` held before is discarded.
bool parse_convert_options(int argc, char** argv, ConvertOptions& options, std::string& error) {
    options = ConvertOptions{};
    const ConvertOptionTable table = option_table();
    // The hook only points at the table's entries and letters, so `table` has to outlive the parse
    // call.
    const OptionHook hook{table.entries, option_count, table.letters.c_str(),
                          &options,      take_option,  finish_options};
    return parse_output_options(argc, argv, nullptr, 0, options.output, error, &hook);
}
