#include "kvf_thumbnailer_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "area_text.h"
#include "command_line.h"
#include "format_text.h"
#include "kvf/kvf.h"
#include "output_target.h"
#include "stamp_png.h"
#include "terminal_text.h"
#include "thumbnail_picture.h"
#include "thumbnailer_options.h"

namespace {

const char program_name[] = "kvf-thumbnailer";

// Whether a message went to standard error, for a run whose standard error
// was closed at start.
struct ThumbnailerRun {
    ThumbnailerOptions options;
    bool reported;
};

void report(ThumbnailerRun& run, const std::string& name, const std::string& text) {
    run.reported = true;
    std::fprintf(stderr, "%s: %s: %s\n", program_name, stderr_name(name).c_str(), text.c_str());
}

// A picture's failure, with the file offset where the library names one.
std::string attempt_text(const KvfReader* reader, const PictureAttempt& attempt) {
    if (attempt.status == KVF_PAST_END) return area_past_end_text(reader, attempt.failure.offset);
    std::string text = kvf_status_text(attempt.status);
    if (attempt.failure.system_error != 0) {
        text += std::string(": ") + std::strerror(attempt.failure.system_error);
    }
    if (attempt.status == KVF_TRUNCATED || attempt.status == KVF_READ_FAILED ||
        attempt.status == KVF_FILE_CHANGED) {
        text += format_text(" at offset 0x%08llx",
                            static_cast<unsigned long long>(attempt.failure.offset));
    }
    return text;
}

std::string failure_text(const KvfReader* reader, const ThumbnailOutcome& outcome) {
    std::string text = "cannot decode the image (" + attempt_text(reader, outcome.image) + ")";
    uint32_t width = 0, height = 0;
    if (kvf_stamp_size(reader, &width, &height) == KVF_ABSENT) {
        return text + " and it has no postage stamp";
    }
    return text + ", nor its postage stamp (" + attempt_text(reader, outcome.stamp) + ")";
}

// The first error of a file that is not KVF, or its verdict's name.
std::string not_kvf_text(const KvfReader* reader) {
    const KvfProblem* first = kvf_problem(reader, 0);
    const std::string verdict =
        kvf_verdict(reader) == KVF_VERDICT_NOT_KVF ? "not a KVF file" : "unreadable";
    return first != nullptr ? verdict + " (" + first->message + ")" : verdict;
}

// Reads INPUT (already open on `descriptor`) and writes its thumbnail to
// the classified OUTPUT.
bool thumbnail_file(ThumbnailerRun& run, int descriptor, const OutputTarget& target) {
    const ThumbnailerOptions& options = run.options;
    KvfReader* reader = nullptr;
    KvfStatus status = kvf_create(nullptr, &reader);
    if (status == KVF_OK) status = kvf_open_descriptor(reader, descriptor);
    if (status != KVF_OK) {
        report(run, options.input, std::string("cannot read: ") + kvf_status_text(status));
        kvf_close(reader);
        return false;
    }
    bool ok = false;
    ThumbnailWork work;
    Thumbnail thumbnail{};
    if (kvf_verdict(reader) >= KVF_VERDICT_NOT_KVF) {
        report(run, options.input, not_kvf_text(reader));
    } else {
        const ThumbnailOutcome outcome = make_thumbnail(reader, options.size, work, thumbnail);
        if (!outcome.made) {
            report(run, options.input, failure_text(reader, outcome));
        } else {
            // Square pixels now, the shown shape: no pHYs; no gAMA either,
            // the thumbnail keeps the file's stored colours.
            StampPicture picture{};
            picture.width = thumbnail.width;
            picture.height = thumbnail.height;
            picture.channels = 4;
            picture.pixels = thumbnail.pixels;
            PictureWriteError error;
            ok = write_png_file(target, picture, mode_less_umask(0666), ".kvf-thumbnailer", error);
            if (!ok) {
                report(run, options.output,
                       std::string("cannot write the PNG: ") +
                           (error.system_error != 0 ? std::strerror(error.system_error)
                                                    : error.message));
            }
        }
    }
    kvf_close(reader);
    return ok;
}

} // namespace

int kvf_thumbnailer_run(int argc, char** argv, const ProgramStart& start) {
    ThumbnailerRun run{};
    const ThumbnailerOptions& options = run.options;
    std::string error;
    if (!parse_thumbnailer_options(argc, argv, run.options, error)) {
        std::fputs(usage_error_line(program_name, error).c_str(), stderr);
        return usage_error_status;
    }
    if (options.help || options.version) {
        return print_program_text(program_name, start,
                                  options.help ? thumbnailer_help_text
                                               : version_line(program_name));
    }
    // INPUT is opened by exactly its name (a factory's sandbox copies the
    // file under a name of its own); O_NONBLOCK keeps a FIFO from hanging
    // the open, and only a regular file is read.
    const int descriptor =
        open(options.input.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        report(run, options.input, std::string("cannot open: ") + std::strerror(errno));
        return 1;
    }
    struct stat input;
    bool ok = false;
    const OutputTarget target = classify_output(options.output);
    if (fstat(descriptor, &input) != 0 || !S_ISREG(input.st_mode)) {
        report(run, options.input, "not a regular file");
    } else if (target.kind == OutputKind::refused && !target.refused_folder.empty()) {
        report(run, target.refused_folder, folder_refusal_text(target));
    } else if (target.kind == OutputKind::refused) {
        report(run, options.output, "cannot write the PNG: " + output_cause(target));
    } else if (output_is_open_file(target, descriptor)) {
        report(run, options.input,
               "the output " + stderr_name(options.output) + " is the file itself");
    } else {
        ok = thumbnail_file(run, descriptor, target);
    }
    close(descriptor);
    return ok && !(start.closed[STDERR_FILENO] && run.reported) ? 0 : 1;
}
