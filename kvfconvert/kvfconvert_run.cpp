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
#include "convert_batch.h"
#include "convert_image.h"
#include "convert_options.h"
#include "output_format.h"
#include "output_run.h"
#include "output_target.h"
#include "png_input.h"
#include "run_png.h"
#include "standard_input.h"
#include "terminal_text.h"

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

// The format options of the run (the defaults when none were given).
const FormatOptions& format_options_of(const ConvertSettings& settings) {
    static const FormatOptions defaults{};
    return settings.format != nullptr ? *settings.format : defaults;
}

// A PNG FILE, named as given, converted to KVF; with -n an output that
// exists is skipped.
bool convert_png_file(OutputRun& run, const ConvertSettings& settings, FILE* input,
                      const std::string& given) {
    const FormatOptions& options = format_options_of(settings);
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
            if (settings.no_clobber && !writes_standard_output(run) &&
                target.kind == OutputKind::regular) {
                if (settings.verbose)
                    report_file(run, given, "skipped: " + stderr_name(path) + " exists");
                ok = true;
            } else {
                ok = convert_png(run, options, input, given, path, target, settings.quiet);
            }
        }
    }
    std::fclose(input);
    return ok;
}

// The FILE open and its output checked: no earlier FILE of the run wrote
// the output, and with -n it is not there yet; then the conversion.
ConvertOutcome convert_checked(OutputRun& run, const ConvertSettings& settings, RunFile& file) {
    const OutputFormat format = chosen_format(format_options_of(settings), run.options, false);
    std::string earlier;
    if (settings.claims != nullptr &&
        !settings.claims->claim(settings.claims->context, file.path, file.found, earlier)) {
        report_file(run, file.found,
                    stderr_name(file.path) + " was already written in this run, for " +
                        stderr_name(earlier));
        return convert_failed;
    }
    ConvertOutcome outcome = convert_failed;
    // Only a file is kept; a device, a FIFO or standard output is written
    // into as asked.
    if (settings.no_clobber && !writes_standard_output(run) &&
        file.target.kind == OutputKind::regular) {
        if (settings.verbose)
            report_file(run, file.found, "skipped: " + stderr_name(file.path) + " exists");
        outcome = convert_skipped;
    } else if (!kvf_to_kvf_refused(run, format, file.found) &&
               convert_image(run, format_options_of(settings), format, file.reader, file.found,
                             file.path, file.target, settings.quiet)) {
        outcome = converted;
    }
    if (settings.claims != nullptr)
        settings.claims->settle(settings.claims->context, outcome == converted);
    return outcome;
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
                                const StandardInput& taken, bool quiet) {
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
    const bool ok = convert_png(run, options, input, file.found, file.path, file.target, quiet);
    std::fclose(input);
    return ok;
}

// "-": standard input, taken whole (spooled to a temporary file past 16
// MiB) and read from there; only with -o.
bool convert_standard_input(OutputRun& run, const FormatOptions& options, bool quiet) {
    RunFile file;
    StandardInput taken{};
    if (!open_run_standard_input(run, convert_reader_options(), file, taken)) return false;
    bool ok = false;
    if (taken_as_png(taken)) {
        ok = convert_standard_input_png(run, options, file, taken, quiet);
    } else {
        ok = convert_image(run, options, chosen_format(options, run.options, false), file.reader,
                           file.found, file.path, file.target, quiet);
    }
    kvf_close(file.reader);
    release_standard_input(taken);
    return ok;
}

} // namespace

ConvertOutcome convert_file(OutputRun& run, const ConvertSettings& settings,
                            const std::string& given) {
    if (FILE* png = open_png(given)) {
        return convert_png_file(run, settings, png, given) ? converted : convert_failed;
    }
    run.ending = format_ending(chosen_format(format_options_of(settings), run.options, false));
    RunFile file;
    if (!open_run_file(run, convert_reader_options(), given, file)) return convert_failed;
    const ConvertOutcome outcome = convert_checked(run, settings, file);
    kvf_close(file.reader);
    return outcome;
}

ConvertOutcome convert_file_at(OutputRun& run, const ConvertSettings& settings, int folder,
                               const std::string& name, const std::string& found,
                               const std::string& path) {
    RunFile file;
    if (!open_run_file_at(run, convert_reader_options(), folder, name, found, path, file))
        return convert_failed;
    const ConvertOutcome outcome = convert_checked(run, settings, file);
    kvf_close(file.reader);
    close(file.descriptor);
    return outcome;
}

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
    run.options = options.output;
    // A walked file's output name ends as the format of its kind says.
    run.ending = format_ending(chosen_format(options.format, run.options, false));
    if (!start_output_run(run)) return 1;
    // One FILE to -o is converted here; every other run is a batch.
    if (run.options.to_output) {
        const std::string& file = run.options.files.front();
        const ConvertSettings settings{options.no_clobber, options.verbose, options.quiet, nullptr,
                                       &options.format};
        const bool ok = file == standard_input_file
                            ? convert_standard_input(run, options.format, options.quiet)
                            : convert_file(run, settings, file) != convert_failed;
        return output_run_status(run, ok ? 0 : 1);
    }
    return output_run_status(run, convert_batch(run, options, argc, argv));
}
