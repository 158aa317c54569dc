// A FILE's picture file written in an output run of kvfstamp or kvfconvert.
#pragma once

#include <string>

#include <kvf/kvf.h>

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

// A FILE of the run opened through the library: its reader (the caller
// closes it with kvf_close), the name read and its output.
struct RunFile {
    KvfReader* reader;
    std::string found; // the name read: the trial name found
    std::string path;  // its output
    OutputTarget target;
    int descriptor = -1; // open_run_file_at: the file the reader reads (the caller closes it)
};

// Looks `given` up by the library's trial names and opens it with a reader
// made from `options` (KVF_OPEN_TRY_EXTENSIONS added), then checks its
// output: not already written, not refused, not the FILE itself.  A FILE
// found but not opened is reported after its output is looked at, so a
// refused output is named first.  False, with nothing left open, when it
// was reported.
bool open_run_file(OutputRun& run, const KvfOptions& options, const std::string& given,
                   RunFile& file);

// A file a walk found: `name` in the open `folder`, printed as `found`,
// its output `path`.  Opened without following a link (a name swapped for
// one since the folder was listed is not read) and without blocking (a
// FIFO cannot hold the open up), then checked as open_run_file checks.
// False, with nothing left open, when it was reported.
bool open_run_file_at(OutputRun& run, const KvfOptions& options, int folder,
                      const std::string& name, const std::string& found, const std::string& path,
                      RunFile& file);

// "-" (with -o): standard input taken whole (see take_standard_input) and
// opened from memory or its spool.  The caller releases `taken` after
// closing the reader.  False, with nothing left open, when it was reported.
bool open_run_standard_input(OutputRun& run, const KvfOptions& options, RunFile& file,
                             StandardInput& taken);
