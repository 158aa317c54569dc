// The kvfstamp run: each FILE's postage stamp written as a PNG.
#pragma once

#include "program_start.h"

// Runs kvfstamp once with the given arguments and returns its exit status:
// 0 when every PNG was written, 1 when any FILE failed, 2 for a usage
// error.  Messages go to standard error, --help and --version to standard
// output.  Leaves nothing open, so it can run again in the same process.
// `start` says which standard descriptors were closed at the start.
int kvfstamp_run(int argc, char** argv, const ProgramStart& start = ProgramStart{});
