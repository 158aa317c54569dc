// kvfconvert [-o OUT.png | -d DIR] FILE...: each KVF FILE's full image as an
// 8-bit PNG, with the file's metadata in the PNG's text chunks.
#pragma once

// The whole run; returns the exit status (0, 1 when any FILE failed, 2
// for a usage error).  Callable more than once in a process.
int kvfconvert_run(int argc, char** argv);
