#include "kvfconvert_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <kvf/kvf.h>

#include "command_line.h"
#include "convert_image.h"
#include "convert_options.h"
#include "output_format.h"
#include "output_run.h"
#include "output_target.h"
#include "png_input.h"
#include "run_png.h"
#include "standard_input.h"

namespace {

const char program_name[] = "kvfconvert";
// Standard input is named in messages as it was given.

// The decoder holds an uncompressed image by rows, so only what it holds
// at once is limited.
KvfOptions convert_reader_options() {
    KvfOptions options;
    kvf_options_init(&options);
    options.limits.max_image_pixels = KVF_NO_LIMIT;
    return options;
}

// The FILE as given, opened when it is a regular file that starts as a
// PNG; null otherwise (a KVF file, or no such file: the lookup says).
FILE* open_png(const std::string& given) {
    const int descriptor = open(given.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat status {};
    unsigned char signature[8];
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        pread(descriptor, signature, sizeof signature, 0) != sizeof signature ||
        !starts_as_png(signature, sizeof signature)) {
        close(descriptor);
        return nullptr;
    }
    FILE* stream = fdopen(descriptor, "rb");
    if (stream == nullptr) close(descriptor);
    return stream;
}

// The output's name ends as its format's.
std::string format_output_path(OutputRun& run, OutputFormat format, const std::string& found) {
    run.ending = format_ending(format);
    return output_path(run, found);
}

// A KVF file converted to KVF is never written to its own name.
bool kvf_to_kvf_refused(const OutputRun& run, OutputFormat format, const std::string& found) {
    if (format != OutputFormat::kvf || run.options.to_output || run.options.to_folder) return false;
    report_file(run, found, "a KVF file converted to KVF needs -o or -d");
    return true;
}

bool convert_png_file(OutputRun& run, const FormatOptions& options, FILE* input,
                      const std::string& given) {
    const OutputFormat format = chosen_format(options, run.options, true);
    bool ok = false;
    if (format != OutputFormat::kvf) {
        report_file(run, given,
                    std::string("a PNG is converted to KVF only, not to ") + format_title(format));
    } else {
        const std::string path = format_output_path(run, format, given);
        OutputTarget target{};
        struct stat status {};
        if (fstat(fileno(input), &status) != 0) status = {};
        if (check_output(run, given, path, target) &&
            check_output_is_not_input(run, given, path, target, status)) {
            ok = convert_png(run, options, input, given, path, target);
        }
    }
    std::fclose(input);
    return ok;
}

bool convert_file(OutputRun& run, const FormatOptions& options, const std::string& given) {
    if (FILE* png = open_png(given)) return convert_png_file(run, options, png, given);
    const OutputFormat format = chosen_format(options, run.options, false);
    run.ending = format_ending(format);
    RunFile file;
    if (!open_run_file(run, convert_reader_options(), given, file)) return false;
    const bool ok =
        !kvf_to_kvf_refused(run, format, file.found) &&
        convert_image(run, options, format, file.reader, file.found, file.path, file.target);
    kvf_close(file.reader);
    return ok;
}

// True when standard input, as taken, starts as a PNG.
bool taken_as_png(const StandardInput& taken) {
    unsigned char signature[8] = {};
    if (taken.data != nullptr) {
        return starts_as_png(taken.data, taken.size < 8 ? static_cast<size_t>(taken.size) : 8);
    }
    return pread(taken.descriptor, signature, sizeof signature, 0) == sizeof signature &&
           starts_as_png(signature, sizeof signature);
}

// A PNG on standard input, converted to KVF.
bool convert_standard_input_png(OutputRun& run, const FormatOptions& options, const RunFile& file,
                                const StandardInput& taken) {
    const OutputFormat format = chosen_format(options, run.options, true);
    if (format != OutputFormat::kvf) {
        report_file(run, file.found,
                    std::string("a PNG is converted to KVF only, not to ") + format_title(format));
        return false;
    }
    FILE* input = taken.data != nullptr ? fmemopen(const_cast<uint8_t*>(taken.data),
                                                   static_cast<size_t>(taken.size), "rb")
                                        : fdopen(dup(taken.descriptor), "rb");
    if (input == nullptr) {
        report_file(run, file.found, "cannot read: " + system_error_text(errno));
        return false;
    }
    const bool ok = convert_png(run, options, input, file.found, file.path, file.target);
    std::fclose(input);
    return ok;
}

// "-": standard input, taken whole (spooled to a temporary file past 16
// MiB) and read from there; only with -o.
bool convert_standard_input(OutputRun& run, const FormatOptions& options) {
    RunFile file;
    StandardInput taken{};
    if (!open_run_standard_input(run, convert_reader_options(), file, taken)) return false;
    bool ok = false;
    if (taken_as_png(taken)) {
        ok = convert_standard_input_png(run, options, file, taken);
    } else {
        ok = convert_image(run, options, chosen_format(options, run.options, false), file.reader,
                           file.found, file.path, file.target);
    }
    kvf_close(file.reader);
    release_standard_input(taken);
    return ok;
}

} // namespace

int kvfconvert_run(int argc, char** argv, const ProgramStart& start) {
    ConvertOptions options{};
    std::string error;
    if (!parse_convert_options(argc, argv, options, error)) {
        std::fputs(usage_error_line(program_name, error).c_str(), stderr);
        return usage_error_status;
    }
    if (options.output.help || options.output.version) {
        return print_program_text(program_name, start,
                                  options.output.help ? convert_help_text
                                                      : version_line(program_name));
    }
    OutputRun run{};
    run.program = program_name;
    run.start = start;
    run.ending = ".png";
    run.options = options.output;
    if (!start_output_run(run)) return 1;
    int status = 0;
    for (const std::string& file : run.options.files) {
        const bool ok = file == standard_input_file ? convert_standard_input(run, options.format)
                                                    : convert_file(run, options.format, file);
        if (!ok) status = 1;
    }
    return output_run_status(run, status);
}
