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

#include "command_line.h"
#include "convert_image.h"
#include "convert_options.h"
#include "kvf/kvf.h"
#include "output_format.h"
#include "output_run.h"
#include "output_target.h"
#include "png_input.h"
#include "standard_input.h"

namespace {

const char program_name[] = "kvfconvert";
// Standard input is named in messages as it was given.

// A reader that finds FILEs as the other programs do; the decoder holds
// an uncompressed image by rows, so only what it holds at once is limited.
KvfReader* make_reader(bool try_extensions, KvfStatus& status) {
    KvfOptions options;
    kvf_options_init(&options);
    options.flags = try_extensions ? KVF_OPEN_TRY_EXTENSIONS : 0u;
    options.limits.max_image_pixels = KVF_NO_LIMIT;
    KvfReader* reader = nullptr;
    status = kvf_create(&options, &reader);
    return status == KVF_OK ? reader : nullptr;
}

// Why a reader could not examine the file at all.
std::string open_failure_text(const KvfReader* reader, KvfStatus status) {
    const KvfFailure failure = kvf_last_failure(reader);
    switch (status) {
    case KVF_NOT_FOUND: return file_not_found_text;
    case KVF_NOT_A_FILE: return "not a regular file";
    case KVF_OPEN_FAILED: return "cannot open: " + system_error_text(failure.system_error);
    case KVF_READ_FAILED: return "cannot read: " + system_error_text(failure.system_error);
    default: return std::string("cannot read: ") + kvf_status_text(status);
    }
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
    KvfStatus status = KVF_OK;
    KvfReader* reader = make_reader(true, status);
    if (reader != nullptr) status = kvf_open_path(reader, given.c_str());
    if (status != KVF_OK) {
        // A FILE found but not opened (not a regular file, refused by the
        // system) is reported after its output is looked at, as kvfstamp
        // does: a refused output is named first.
        const char* tried = reader != nullptr ? kvf_path(reader) : nullptr;
        OutputTarget target{};
        if (status == KVF_NOT_FOUND || tried == nullptr) {
            report_file(run, given, open_failure_text(reader, status));
        } else if (check_output(run, tried, output_path(run, tried), target)) {
            report_file(run, tried, open_failure_text(reader, status));
        }
        kvf_close(reader);
        return false;
    }
    const std::string found = kvf_path(reader);
    const std::string path = format_output_path(run, format, found);
    bool ok = false;
    OutputTarget target{};
    struct stat input {};
    if (stat(found.c_str(), &input) != 0) input = {};
    if (!kvf_to_kvf_refused(run, format, found) && check_output(run, found, path, target) &&
        check_output_is_not_input(run, found, path, target, input)) {
        ok = convert_image(run, options, format, reader, found, path, target);
    }
    kvf_close(reader);
    return ok;
}

// "-": standard input, taken whole (spooled to a temporary file past 16
// MiB) and read from there; only with -o.
bool convert_standard_input(OutputRun& run, const FormatOptions& options) {
    const std::string name = standard_input_file;
    const std::string& path = run.options.output;
    OutputTarget target{};
    StandardInput taken{};
    if (!take_standard_input(run, target, taken)) return false;
    unsigned char signature[8] = {};
    const bool png =
        taken.data != nullptr
            ? starts_as_png(taken.data, taken.size < 8 ? static_cast<size_t>(taken.size) : 8)
            : pread(taken.descriptor, signature, sizeof signature, 0) == sizeof signature &&
                  starts_as_png(signature, sizeof signature);
    if (png) {
        FILE* input = taken.data != nullptr ? fmemopen(const_cast<uint8_t*>(taken.data),
                                                       static_cast<size_t>(taken.size), "rb")
                                            : fdopen(dup(taken.descriptor), "rb");
        bool ok = false;
        const OutputFormat format = chosen_format(options, run.options, true);
        if (input == nullptr) {
            report_file(run, name, "cannot read: " + system_error_text(errno));
        } else if (format != OutputFormat::kvf) {
            report_file(run, name,
                        std::string("a PNG is converted to KVF only, not to ") +
                            format_title(format));
        } else {
            ok = convert_png(run, options, input, name, path, target);
        }
        if (input != nullptr) std::fclose(input);
        release_standard_input(taken);
        return ok;
    }
    const OutputFormat format = chosen_format(options, run.options, false);
    KvfStatus status = KVF_OK;
    KvfReader* reader = make_reader(false, status);
    if (reader != nullptr) {
        status = taken.data != nullptr
                     ? kvf_open_memory(reader, taken.data, static_cast<size_t>(taken.size))
                     : kvf_open_descriptor(reader, taken.descriptor);
    }
    bool ok = false;
    if (status != KVF_OK) {
        report_file(run, name, open_failure_text(reader, status));
    } else {
        ok = convert_image(run, options, format, reader, name, path, target);
    }
    kvf_close(reader);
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
