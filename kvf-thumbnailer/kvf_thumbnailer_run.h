// The kvf-thumbnailer run: one KVF file's thumbnail written as a PNG.
#pragma once

#include "program_start.h"

// Runs kvf-thumbnailer once with the given arguments and returns its exit
// status: 0 when OUTPUT was written, 1 when it was not (nothing is then
// left at OUTPUT), 2 for a usage error.  The one message of a failure goes
// to standard error, --help and --version to standard output.  Leaves
// nothing open, so it can run again in the same process.
// `start` says which standard descriptors were closed at the start.
int kvf_thumbnailer_run(int argc, char** argv, const ProgramStart& start = ProgramStart{});
