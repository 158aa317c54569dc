// kvfconvert [-o OUT.png | -d DIR] FILE...: each KVF FILE's full image as an
// 8-bit PNG, with the file's metadata in the PNG's text chunks.
#pragma once

#include "program_start.h"

// The whole run; returns the exit status (0, 1 when any FILE failed, 2
// for a usage error).  Callable more than once in a process.
// `start` says which standard descriptors were closed at the start.
int kvfconvert_run(int argc, char** argv, const ProgramStart& start = ProgramStart{});
