// Output of the modes for scripts: written to a descriptor in large
// blocks; the first failed write is kept, and nothing more is written.
#pragma once

#include <string>

struct OutputBuffer {
    int descriptor;
    std::string pending;
    int error; // errno of the first failed write, 0 while none failed
};

OutputBuffer output_buffer(int descriptor);
// Appends `text`, writing out the pending bytes once they are many.
// False once a write has failed.
bool output_text(OutputBuffer& output, const std::string& text);
// Writes out everything pending.  False once a write has failed.
bool output_flush(OutputBuffer& output);
