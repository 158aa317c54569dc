/*
 * Opens the inputs of an output run and writes their pictures, turning failures into reports on
 * the run. The openers fill a RunFile with a reader and an output target, starting from a path, a
 * name in an open folder, or standard input; write_run_picture then sends a sink's bytes to the
 * target or to standard output. An opener that fails closes what it had opened, while on success
 * the reader and whatever it reads from are left to the caller.
 */
#include "run_png.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "format_text.h"

std::string picture_write_failure_text(const char* kind, const PictureWriteError& error) {
    // A non-zero system error wins; the message is used only when no errno was recorded.
    const char* cause = error.system_error != 0 ? std::strerror(error.system_error) : error.message;
    return std::string("cannot write the ") + kind + ": " + cause;
}

bool write_run_picture(OutputRun& run, const std::string& found, const std::string& path,
                       const OutputTarget& target, const char* kind, const PictureSink& sink,
                       PictureWriteError& error) {
    if (writes_standard_output(run)) {
        // Cleared here because the sink is called directly; on the other path write_picture_file
        // does the clearing. There is no temporary file on this path, so bytes already sent stay
        // sent if the sink fails later.
        error = PictureWriteError{};
        if (sink.write(sink.context, stdout, error)) return true;
        if (!error.rows_failed)
            report_file(run, standard_output_name, picture_write_failure_text(kind, error));
        return false;
    }
    // The temporary file is named for the program: .PROGRAM-XXXXXX.
    const std::string prefix = std::string(".") + run.program;
    if (!write_picture_file(target, sink, run.file_mode, prefix.c_str(), error)) {
        if (!error.rows_failed) report_file(run, path, picture_write_failure_text(kind, error));
        return false;
    }
    // Reached only once write_picture_file has succeeded, so a failed write leaves no record in
    // the run.
    note_output_written(run, found, path);
    return true;
}

bool write_run_png(OutputRun& run, const std::string& found, const std::string& path,
                   const OutputTarget& target, const StampPicture& picture,
                   PictureWriteError& error) {
    return write_run_picture(run, found, path, target, "PNG", png_sink(picture), error);
}

namespace {

// Why a reader could not examine the file at all.
std::string open_failure_text(const KvfReader* reader, KvfStatus status) {
    const KvfFailure failure = kvf_last_failure(reader);
    const KvfProblem* problem = kvf_problem(reader, 0);
    switch (status) {
    case KVF_NOT_FOUND:
        // The library's own text, which names the trial names.
        if (problem != nullptr) return problem->message;
        // Without a problem record the general status text below is used.
        break;
    case KVF_NOT_A_FILE: return "not a regular file";
    case KVF_OPEN_FAILED: return "cannot open: " + system_error_text(failure.system_error);
    case KVF_READ_FAILED:
        return format_text("read error at offset 0x%08llx: %s",
                           static_cast<unsigned long long>(failure.offset),
                           system_error_text(failure.system_error).c_str());
    default: break;
    }
    return std::string("cannot read: ") + kvf_status_text(status);
}

KvfReader* make_reader(const KvfOptions& options, uint32_t flags, KvfStatus& status) {
    // The options are copied so that the added flags stay with this reader and do not reach the
    // caller's settings.
    KvfOptions chosen = options;
    chosen.flags |= flags;
    KvfReader* reader = nullptr;
    status = kvf_create(&chosen, &reader);
    return status == KVF_OK ? reader : nullptr;
}

} // namespace

bool open_run_file(OutputRun& run, const KvfOptions& options, const std::string& given,
                   RunFile& file) {
    file = RunFile{};
    KvfStatus status = KVF_OK;
    KvfReader* reader = make_reader(options, KVF_OPEN_TRY_EXTENSIONS, status);
    if (reader != nullptr) status = kvf_open_path(reader, given.c_str());
    if (status != KVF_OK) {
        const char* tried = reader != nullptr ? kvf_path(reader) : nullptr;
        OutputTarget target{};
        // With no file found there is no output to look at, so the name as given is reported.
        // Otherwise the open failure is reported only if check_output accepts the output.
        if (status == KVF_NOT_FOUND || tried == nullptr) {
            report_file(run, given, open_failure_text(reader, status));
        } else if (check_output(run, tried, output_path(run, tried), target)) {
            report_file(run, tried, open_failure_text(reader, status));
        }
        // Closed after the reports, because their text is drawn from the reader's failure and
        // problem records.
        kvf_close(reader);
        return false;
    }
    file.reader = reader;
    file.found = kvf_path(reader);
    file.path = output_path(run, file.found);
    struct stat input {};
    // If the file can't be examined by now, the comparison with the output works on a zeroed
    // record rather than on leftovers.
    if (stat(file.found.c_str(), &input) != 0) input = {};
    // The order matters: check_output is given file.target first, and the second check then
    // compares that target with the input.
    if (check_output(run, file.found, file.path, file.target) &&
        check_output_is_not_input(run, file.found, file.path, file.target, input)) {
        return true;
    }
    kvf_close(reader);
    file.reader = nullptr;
    return false;
}

bool open_run_file_at(OutputRun& run, const KvfOptions& options, int folder,
                      const std::string& name, const std::string& found, const std::string& path,
                      RunFile& file) {
    file = RunFile{};
    file.found = found;
    file.path = path;
    file.descriptor = openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    struct stat input {};
    if (file.descriptor < 0 || fstat(file.descriptor, &input) != 0 || !S_ISREG(input.st_mode)) {
        // errno is saved before close can overwrite it.
        const int error = errno;
        if (file.descriptor >= 0) close(file.descriptor);
        file.descriptor = -1;
        // The record starts zeroed, so a non-zero mode means that both openat and fstat worked and
        // the file is simply not regular. A FIFO, for example, opens at once, has its mode filled
        // in and is reported as "not a regular file", and the saved errno is ignored.
        const bool opened = input.st_mode != 0;
        report_file(run, found,
                    opened            ? std::string("not a regular file")
                    : error == ENOENT ? std::string("the file vanished during the walk")
                                      : "cannot open: " + system_error_text(error));
        return false;
    }
    KvfStatus status = KVF_OK;
    file.reader = make_reader(options, 0, status);
    if (file.reader != nullptr) status = kvf_open_descriptor(file.reader, file.descriptor);
    if (status != KVF_OK) {
        report_file(run, found, open_failure_text(file.reader, status));
    } else if (check_output(run, found, path, file.target) &&
               check_output_is_not_input(run, found, path, file.target, input)) {
        return true;
    }
    // The reader goes before the descriptor it reads from. Resetting both fields keeps the caller
    // from closing either a second time.
    kvf_close(file.reader);
    file.reader = nullptr;
    close(file.descriptor);
    file.descriptor = -1;
    return false;
}

bool open_run_standard_input(OutputRun& run, const KvfOptions& options, RunFile& file,
                             StandardInput& taken) {
    file = RunFile{};
    file.found = standard_input_file;
    file.path = run.options.output;
    taken = StandardInput{};
    if (!take_standard_input(run, file.target, taken)) return false;
    KvfStatus status = KVF_OK;
    KvfReader* reader = make_reader(options, 0, status);
    if (reader != nullptr) {
        // Input held in memory is opened from there; null data means that it lies behind the
        // descriptor instead.
        status = taken.data != nullptr
                     ? kvf_open_memory(reader, taken.data, static_cast<size_t>(taken.size))
                     : kvf_open_descriptor(reader, taken.descriptor);
    }
    if (status != KVF_OK) {
        report_file(run, file.found, open_failure_text(reader, status));
        // The reader is closed before the memory or spool it reads from is released.
        kvf_close(reader);
        release_standard_input(taken);
        return false;
    }
    file.reader = reader;
    return true;
}
