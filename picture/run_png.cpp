#include "run_png.h"

#include <cstdio>
#include <cstring>

std::string png_write_failure_text(const PngWriteError& error) {
    const char* cause = error.system_error != 0 ? std::strerror(error.system_error) : error.message;
    return std::string("cannot write the PNG: ") + cause;
}

bool write_run_png(OutputRun& run, const std::string& found, const std::string& path,
                   const OutputTarget& target, const StampPicture& picture, PngWriteError& error) {
    if (writes_standard_output(run)) {
        if (write_png_stream(stdout, picture, error)) return true;
        if (!error.rows_failed)
            report_file(run, standard_output_name, png_write_failure_text(error));
        return false;
    }
    // The temporary file is named for the program: .PROGRAM-XXXXXX.
    const std::string prefix = std::string(".") + run.program;
    if (!write_png_file(target, picture, run.file_mode, prefix.c_str(), error)) {
        if (!error.rows_failed) report_file(run, path, png_write_failure_text(error));
        return false;
    }
    note_output_written(run, found, path);
    return true;
}
