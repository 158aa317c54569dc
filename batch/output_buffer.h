// Output of a batch run: written to a descriptor in blocks; the first
// failed write is kept, and nothing more is written.
#pragma once

#include <cstddef>
#include <string>

struct OutputBuffer {
    int descriptor;
    std::string pending;
    int error;              // errno of the first failed write, 0 while none failed
    size_t flush_threshold; // pending bytes written out at once from this many
    bool best_effort;       // a failed write is dropped, not kept: messages, not results
    // Called before pending bytes are written (the progress display erases
    // itself there); null when none.
    void (*before_write)(void* context);
    void* before_context;
};

// A buffer of 64 KiB blocks for the descriptor.
OutputBuffer output_buffer(int descriptor);
// Appends `text`, writing out the pending bytes once they are many.
// False once a write has failed.
bool output_text(OutputBuffer& output, const std::string& text);
// Writes out everything pending.  False once a write has failed.
bool output_flush(OutputBuffer& output);
