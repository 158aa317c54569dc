#include "convert_options.h"

#include <cstring>

namespace {

enum ConvertOption {
    option_no_clobber = 'n',
    option_verbose = 'v',
    option_quiet = 'q',
};

constexpr size_t own_option_count = 3;
constexpr size_t option_count = batch_long_option_count + own_option_count;

struct ConvertOptionTable {
    option entries[option_count];
    std::string letters;
};

ConvertOptionTable option_table() {
    ConvertOptionTable table{};
    size_t n = 0;
    for (const option& entry : batch_long_options) table.entries[n++] = entry;
    table.entries[n++] = option{"no-clobber", no_argument, nullptr, option_no_clobber};
    table.entries[n++] = option{"verbose", no_argument, nullptr, option_verbose};
    table.entries[n++] = option{"quiet", no_argument, nullptr, option_quiet};
    table.letters = std::string(batch_short_options) + "nvq";
    return table;
}

bool take_option(void* context, int choice, const char* value, std::string& error) {
    ConvertOptions& options = *static_cast<ConvertOptions*>(context);
    switch (choice) {
    case option_no_clobber: options.no_clobber = true; return true;
    case option_verbose: options.verbose = true; return true;
    case option_quiet: options.quiet = true; return true;
    default: return take_batch_option(choice, value, options.batch, error);
    }
}

void finish_options(void* context, OutputOptions& output, std::string& error) {
    ConvertOptions& options = *static_cast<ConvertOptions*>(context);
    const bool batch = options.batch.recursive || !options.batch.files_from.empty();
    if (output.to_output && batch) {
        error = "-o takes one FILE, not -r or --files-from";
        return;
    }
    std::vector<char*> files;
    for (std::string& file : output.files) files.push_back(&file[0]);
    error = batch_options_error(options.batch, files.data(), static_cast<int>(files.size()));
    output.files_listed = !options.batch.files_from.empty();
}

} // namespace

const char convert_help_text[] =
    "Usage: kvfconvert [-o OUT.png | -d DIR] [options] FILE...\n"
    "       kvfconvert [-d DIR] -r [options] FOLDER...\n"
    "Write each KVF FILE's image as an 8-bit PNG: upright, grey images as grey,\n"
    "with alpha only when the file has it, and the file's author, comments, date,\n"
    "software, job name and image ID as the PNG's text.\n"
    "\n"
    "Without -o or -d, FILE's PNG goes next to it, named as the file found with\n"
    "its last extension replaced by .png (photo.kvf gives photo.png).\n"
    "\n"
    "  -o, --output=OUT.png  write the one FILE's PNG to OUT.png (- for standard output)\n"
    "  -d, --directory=DIR   write each PNG into DIR; a file found by walking keeps\n"
    "                        its path below the folder walked\n"
    "  -r, --recursive       walk folders among the FILEs for .kvf, .ozl, .pmr, .hyq\n"
    "                        and .zeb files\n"
    "  -j, --jobs=N          convert on N threads (default: one per CPU); the\n"
    "                        messages and the exit status are those of one\n"
    "      --files-from=FILE  also convert the files listed in FILE, one per line\n"
    "                        (- for standard input)\n"
    "  -0, --null            with --files-from: the names end with a NUL byte\n"
    "      --shard=K/N       convert only the files of shard K of N (by a hash of\n"
    "                        each name), so that N runs cover every file once\n"
    "  -n, --no-clobber      skip a FILE whose PNG exists already\n"
    "  -v, --verbose         say which FILEs were skipped, and sum up at the end\n"
    "  -q, --quiet           no warnings and no summary\n"
    "      --progress        show how far the run is on standard error (by default\n"
    "                        when it is a terminal and standard output is not)\n"
    "      --no-progress     never show it\n"
    "      --help            print this help and exit\n"
    "      --version         print the version and exit\n"
    "\n"
    "With -r or --files-from the run ends with one line: how many files were\n"
    "converted, failed and skipped.\n"
    "\n" OUTPUT_FILES_HELP;

bool parse_convert_options(int argc, char** argv, ConvertOptions& options, std::string& error) {
    options = ConvertOptions{};
    const ConvertOptionTable table = option_table();
    const OptionHook hook{table.entries, option_count, table.letters.c_str(),
                          &options,      take_option,  finish_options};
    return parse_output_options(argc, argv, nullptr, 0, options.output, error, &hook);
}
