// A FILE's PNG written in an output run of kvfstamp or kvfconvert.
#pragma once

#include <string>

#include "output_run.h"
#include "output_target.h"
#include "stamp_png.h"

// "cannot write the PNG: CAUSE": the system's error or libpng's message.
std::string png_write_failure_text(const PngWriteError& error);

// Writes the PNG of the FILE found as `found`: to standard output with
// -o -, else to the classified `target` at `path` (see write_png_file),
// and records it in the run.  A failure of the writer is reported
// ("PROGRAM: PATH: cannot write the PNG: CAUSE"); a failure of the
// picture's row source (error.rows_failed) is not: its caller knows why.
bool write_run_png(OutputRun& run, const std::string& found, const std::string& path,
                   const OutputTarget& target, const StampPicture& picture, PngWriteError& error);
