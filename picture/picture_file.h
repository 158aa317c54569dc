// Writing one picture file through the output rules, whatever its format:
// a sink writes the whole file to a stream, and this puts the stream where
// the target says (a temporary file renamed over a regular or absent
// target, a device or FIFO directly).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "output_target.h"

// Rows made while a picture file is written, so that a picture need never be held
// whole: `next` fills `row` (width x channels bytes) with the next row, top
// first.  False stops the writing; the source keeps why.
struct PictureRowSource {
    void* context;
    bool (*next)(void* context, uint8_t* row);
};

// Why a picture file could not be written: the library's message, or the
// system error of the write, the flush, the temporary file or the rename.
struct PictureWriteError {
    int system_error;  // errno, or 0
    char message[160]; // the library's or ours; empty when system_error says it
    bool rows_failed;  // the row source stopped: its own failure says why
};

// Sets `message` (cut to fit).
void set_write_message(PictureWriteError& error, const char* text);

// Writes a whole file to `stream` (flushing it); false with `error` set.
struct PictureSink {
    void* context;
    bool (*write)(void* context, FILE* stream, PictureWriteError& error);
};

// Writes the sink's file to a classified output: a regular or absent target
// into a temporary file beside it (`temporary_prefix`-XXXXXX) renamed over
// it when complete, with the old file's permission bits or `new_mode`; a
// device, FIFO or socket directly.  On failure no temporary file is left
// and an existing file is untouched.  A refused target is not written.
bool write_picture_file(const OutputTarget& target, const PictureSink& sink, mode_t new_mode,
                        const char* temporary_prefix, PictureWriteError& error);
