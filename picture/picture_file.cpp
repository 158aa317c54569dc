/*
 * Runs a sink on a stream opened over the output's descriptor, then commits the replacement or
 * discards it. The stream must be closed before the commit, because fclose pushes out the last
 * buffered bytes and may be the first call to fail.
 */
#include "picture_file.h"

#include <unistd.h>

#include <cerrno>

void set_write_message(PictureWriteError& error, const char* text) {
    std::snprintf(error.message, sizeof error.message, "%s", text);
}

bool write_picture_file(const OutputTarget& target, const PictureSink& sink, mode_t new_mode,
                        const char* temporary_prefix, PictureWriteError& error) {
    error = PictureWriteError{};
    OutputReplacement output;
    if (!begin_output_replacement(target, temporary_prefix, new_mode, output, error.system_error)) {
        if (error.system_error == 0) set_write_message(error, output_cause(target).c_str());
        return false;
    }
    FILE* stream = fdopen(output.descriptor, "wb");
    if (stream == nullptr) {
        // errno is saved before close can change it.
        error.system_error = errno;
        close(output.descriptor);
        discard_output_replacement(output);
        return false;
    }
    bool ok = sink.write(sink.context, stream, error);
    // The stream is closed even when the sink failed, but a close error is recorded only after
    // success, so that the sink's own cause is kept.
    if (std::fclose(stream) != 0 && ok) {
        error.system_error = errno;
        ok = false;
    }
    if (ok && !commit_output_replacement(output, error.system_error)) ok = false;
    if (!ok) discard_output_replacement(output);
    return ok;
}
