#include "kvfconvert_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <kvf/kvf.h>

#include "area_text.h"
#include "command_line.h"
#include "convert_batch.h"
#include "convert_options.h"
#include "format_text.h"
#include "output_run.h"
#include "output_target.h"
#include "picture_warnings.h"
#include "png_metadata.h"
#include "run_png.h"
#include "standard_input.h"
#include "stamp_png.h"
#include "terminal_text.h"

namespace {

const char program_name[] = "kvfconvert";
// Standard input is named in messages as it was given.

// The image's rows, decoded as libpng asks for them.
struct ImageRows {
    KvfReader* reader;
    size_t row_bytes;
    KvfStatus status; // of the last kvf_decode_row
};

bool next_image_row(void* context, uint8_t* row) {
    ImageRows* rows = static_cast<ImageRows*>(context);
    rows->status = kvf_decode_row(rows->reader, row, rows->row_bytes);
    return rows->status == KVF_OK;
}

// Why the image gives no PNG, from the status of the call that failed.
std::string image_failure_text(const KvfReader* reader, KvfStatus status) {
    const KvfFailure failure = kvf_last_failure(reader);
    const KvfHeader* header = kvf_header(reader);
    const unsigned long long offset = failure.offset;
    switch (status) {
    case KVF_NO_IMAGE:
        if (header == nullptr || header->image_type == 0) return "no image data (image type 0)";
        return format_text("the image is empty (%u x %u)", unsigned{header->width},
                           unsigned{header->height});
    case KVF_UNSUPPORTED:
        if (header == nullptr) break;
        if (kvf_interleave(header->image_descriptor) != KVF_INTERLEAVE_NONE) {
            return format_text("image type %u (%s) with interleaved rows is not decoded",
                               unsigned{header->image_type},
                               kvf_image_type_name(header->image_type));
        }
        return format_text("image type %u (%s) at pixel depth %u is not decoded",
                           unsigned{header->image_type}, kvf_image_type_name(header->image_type),
                           unsigned{header->pixel_depth});
    case KVF_TRUNCATED:
        return format_text("the image data runs past the end of the file at offset 0x%08llx "
                           "(%u of %u rows complete)",
                           offset, failure.rows_complete,
                           header != nullptr ? unsigned{header->height} : 0u);
    case KVF_PAST_END: return area_past_end_text(reader, offset);
    case KVF_READ_FAILED:
        return format_text("read error at offset 0x%08llx: %s", offset,
                           system_error_text(failure.system_error).c_str());
    case KVF_FILE_CHANGED:
        return format_text("the file shrank while it was read (at offset 0x%08llx)", offset);
    case KVF_LIMIT_EXCEEDED: return "the image is larger than the decoder may hold (1 GiB)";
    case KVF_NO_MEMORY: return "out of memory";
    default: break;
    }
    return std::string("cannot decode the image: ") + kvf_status_text(status);
}

// A file that is not KVF at all, or that could not be read, is not
// decoded: its first error says why.
std::string not_kvf_text(const KvfReader* reader) {
    const KvfProblem* first = kvf_problem(reader, 0);
    const std::string verdict =
        kvf_verdict(reader) == KVF_VERDICT_NOT_KVF ? "not a KVF file" : "unreadable";
    return first != nullptr ? verdict + " (" + first->message + ")" : verdict;
}

// True when the file holds all of an uncompressed image's data (a
// compressed image's data always runs to the end of the file).
bool image_data_is_whole(const KvfReader* reader) {
    for (size_t i = 0; i < kvf_area_count(reader); ++i) {
        const KvfArea* area = kvf_area(reader, i);
        if (area->kind == KVF_AREA_IMAGE_DATA) return area->status == KVF_OK;
    }
    return false;
}

// Decodes every row once, writing nothing: a stream cannot take back what
// it was given, so an image that may not decode whole is tried first.
KvfStatus try_decoding(KvfReader* reader, KvfPixelFormat format, ImageRows& rows, uint32_t height) {
    KvfStatus status = kvf_decode_start(reader, KVF_PICTURE_IMAGE, format);
    if (status != KVF_OK) return status;
    uint8_t* row = static_cast<uint8_t*>(std::malloc(rows.row_bytes != 0 ? rows.row_bytes : 1));
    if (row == nullptr) return KVF_NO_MEMORY;
    for (uint32_t y = 0; y < height && status == KVF_OK; ++y) {
        status = kvf_decode_row(reader, row, rows.row_bytes);
    }
    std::free(row);
    return status;
}

// Writes the image of an open reader to `path` (or standard output).
bool convert_image(OutputRun& run, KvfReader* reader, const std::string& name,
                   const std::string& path, const OutputTarget& target, bool quiet) {
    if (kvf_verdict(reader) >= KVF_VERDICT_NOT_KVF) {
        report_file(run, name, not_kvf_text(reader));
        return false;
    }
    KvfPictureInfo info{};
    KvfStatus status = kvf_picture_info(reader, KVF_PICTURE_IMAGE, &info);
    if (status != KVF_OK) {
        report_file(run, name, image_failure_text(reader, status));
        return false;
    }
    const KvfPixelFormat format = static_cast<KvfPixelFormat>(info.natural_format);
    ImageRows rows{reader, static_cast<size_t>(info.width) * info.natural_format, KVF_OK};
    // A temporary file is removed when the image fails half-way; standard
    // output, a FIFO, a device or a file written in place is not: there the
    // image must be known to decode whole before its first byte goes out.  An uncompressed image
    // whose data lies whole in the file can only fail by a read error.
    const bool to_stream = writes_standard_output(run) || output_is_written_directly(target);
    const bool whole = image_data_is_whole(reader);
    if ((to_stream && info.compressed) || !whole) {
        status = try_decoding(reader, format, rows, info.height);
        if (status != KVF_OK) {
            report_file(run, name, image_failure_text(reader, status));
            return false;
        }
    }
    status = kvf_decode_start(reader, KVF_PICTURE_IMAGE, format);
    if (status != KVF_OK) {
        report_file(run, name, image_failure_text(reader, status));
        return false;
    }

    PngMetadata metadata;
    size_t id_length = 0;
    const uint8_t* image_id = kvf_image_id(reader, &id_length);
    const KvfExtensionArea* extension = kvf_extension(reader);
    collect_png_metadata(extension, image_id, id_length, metadata);
    const PngRowSource source{&rows, next_image_row};
    StampPicture picture{};
    picture.width = info.width;
    picture.height = info.height;
    picture.channels = info.natural_format;
    picture.rows = &source;
    picture.texts = metadata.chunks;
    picture.text_count = metadata.count;
    if (extension != nullptr) {
        picture.aspect_numerator = extension->aspect_numerator;
        picture.aspect_denominator = extension->aspect_denominator;
        picture.gamma_numerator = extension->gamma_numerator;
        picture.gamma_denominator = extension->gamma_denominator;
    }
    PngWriteError error;
    if (!write_run_png(run, name, path, target, picture, error)) {
        if (error.rows_failed) report_file(run, name, image_failure_text(reader, rows.status));
        return false;
    }
    const KvfDecodeWarnings warnings = kvf_decode_warnings(reader);
    const std::string warning =
        colour_index_warning_text(warnings.index_misses, warnings.first_missed_index);
    if (!warning.empty() && !quiet) report_file(run, name, warning);
    return true;
}

// The decoder holds an uncompressed image by rows, so only what it holds
// at once is limited.
KvfOptions convert_reader_options() {
    KvfOptions options;
    kvf_options_init(&options);
    options.limits.max_image_pixels = KVF_NO_LIMIT;
    return options;
}

// The FILE open and its output checked: no earlier FILE of the run wrote
// the output, and with -n it is not there yet; then the conversion.
ConvertOutcome convert_checked(OutputRun& run, const ConvertSettings& settings, RunFile& file) {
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
    } else if (convert_image(run, file.reader, file.found, file.path, file.target,
                             settings.quiet)) {
        outcome = converted;
    }
    if (settings.claims != nullptr)
        settings.claims->settle(settings.claims->context, outcome == converted);
    return outcome;
}

// "-": standard input, taken whole (spooled to a temporary file past 16
// MiB) and read from there; only with -o.
bool convert_standard_input(OutputRun& run) {
    RunFile file;
    StandardInput taken{};
    if (!open_run_standard_input(run, convert_reader_options(), file, taken)) return false;
    const bool ok = convert_image(run, file.reader, file.found, file.path, file.target, false);
    kvf_close(file.reader);
    release_standard_input(taken);
    return ok;
}

} // namespace

ConvertOutcome convert_file(OutputRun& run, const ConvertSettings& settings,
                            const std::string& given) {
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
    run.ending = ".png";
    run.options = options.output;
    if (!start_output_run(run)) return 1;
    // One FILE to -o is converted here; every other run is a batch.
    if (run.options.to_output) {
        const std::string& file = run.options.files.front();
        const ConvertSettings settings{options.no_clobber, options.verbose, options.quiet, nullptr};
        const bool ok = file == standard_input_file
                            ? convert_standard_input(run)
                            : convert_file(run, settings, file) != convert_failed;
        return output_run_status(run, ok ? 0 : 1);
    }
    return output_run_status(run, convert_batch(run, options, argc, argv));
}
