#include "run_png.h"

#include <cstdio>
#include <cstring>

std::string picture_write_failure_text(const char* kind, const PictureWriteError& error) {
    const char* cause = error.system_error != 0 ? std::strerror(error.system_error) : error.message;
    return std::string("cannot write the ") + kind + ": " + cause;
}

bool write_run_picture(OutputRun& run, const std::string& found, const std::string& path,
                       const OutputTarget& target, const char* kind, const PictureSink& sink,
                       PictureWriteError& error) {
    if (writes_standard_output(run)) {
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
    note_output_written(run, found, path);
    return true;
}

bool write_run_png(OutputRun& run, const std::string& found, const std::string& path,
                   const OutputTarget& target, const StampPicture& picture,
                   PictureWriteError& error) {
    return write_run_picture(run, found, path, target, "PNG", png_sink(picture), error);
}
