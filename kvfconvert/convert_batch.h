// kvfconvert's batch runs: every run that is not one FILE to -o.  The
// FILEs, the folders walked with -r and the list's names become the batch
// engine's items; each is converted on a worker, its messages written in
// the order of one job.
#pragma once

#include "convert_options.h"
#include "output_run.h"

// Converts every item; the summary line with -r, --files-from or -v.
// Returns the exit status.
int convert_batch(const OutputRun& run, const ConvertOptions& options, int argc, char** argv);
