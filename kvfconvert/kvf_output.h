// KVF files written by kvfconvert through libkvf's writer and the output
// rules: an open KVF file re-encoded with everything it holds, and the
// writer's output put where the target says.
#pragma once

#include <string>

#include "kvf/kvf.h"
#include "output_format.h"
#include "output_run.h"
#include "output_target.h"

// Sets a writer's records and gives it every row.  False when it failed:
// with `reported` set when the failure was the input's and was reported,
// else the writer's own (kvf_writer_last_failure says why).
struct KvfFill {
    void* context;
    bool (*fill)(void* context, KvfWriter* writer, bool& reported);
};

// Writes the KVF file `fill` makes to standard output (-o -) or to the
// classified `target` at `path`: a regular or absent target through a
// temporary file beside it, renamed over it when complete, a device or FIFO
// directly; records it in the run.  A failure of the writer is reported as
// "kvfconvert: PATH: cannot write the KVF file: CAUSE".
bool write_run_kvf(OutputRun& run, const std::string& name, const std::string& path,
                   const OutputTarget& target, const KvfFill& fill);

// An open KVF file re-encoded: every field, the image ID, the colour map,
// the stamp, the tables and the developer directory's entries kept, the
// pixels exactly as stored; --rle and --uncompressed change the
// compression, --stamp makes a stamp when the file has none (or its stamp
// cannot be read), --no-stamp drops it.  A plain file becomes extended.
// Its warning (developer entries that cannot be copied) only when not
// `quiet`.
bool copy_kvf_image(OutputRun& run, const FormatOptions& options, KvfReader* reader,
                    const std::string& name, const std::string& path, const OutputTarget& target,
                    bool quiet);
