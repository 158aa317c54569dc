// A FILE's picture file written in an output run of kvfstamp or kvfconvert.
#pragma once

#include <string>

#include "output_run.h"
#include "output_target.h"
#include "picture_file.h"
#include "stamp_png.h"

// "cannot write the KIND: CAUSE" (KIND: "PNG", "TIFF", ...): the system's
// error or the library's message.
std::string picture_write_failure_text(const char* kind, const PictureWriteError& error);

// Writes the sink's file for the FILE found as `found`: to standard output
// with -o -, else to the classified `target` at `path` (see
// write_picture_file), and records it in the run.  A failure of the writer
// is reported ("PROGRAM: PATH: cannot write the KIND: CAUSE"); a failure of
// the picture's row source (error.rows_failed) is not: its caller knows why.
bool write_run_picture(OutputRun& run, const std::string& found, const std::string& path,
                       const OutputTarget& target, const char* kind, const PictureSink& sink,
                       PictureWriteError& error);

// The same for a PNG.
bool write_run_png(OutputRun& run, const std::string& found, const std::string& path,
                   const OutputTarget& target, const StampPicture& picture,
                   PictureWriteError& error);
