// The emulated board's trace: one line per port access or window copy, to a
// file (KALVO_SIM_TRACE) and to a string.  File lines collect in a buffer
// that is written out when it fills, when the file is closed and when the
// process dies of a fatal signal.  The first write (or the close) that
// fails is reported in one line; the file then gets nothing more, so that
// it holds the lines up to that point and no others.  A held trace keeps
// its file's lines in memory, and its file as it was, until the file being
// shown is known (the name may come from the prompt after the board's
// first accesses): only then is it emptied and written, or refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "emu_output_files.h"

enum class EmuOp { out_byte, out_word, in_byte, in_word, window_write, window_read };

constexpr size_t emu_trace_buffer_bytes = 32768;

struct EmuTrace {
    int fd;            // trace file, or -1
    std::string* sink; // string that receives the lines too, or null
    int error;         // the trace file's first failed write, as an errno, or 0
    bool error_reported;
    std::string path; // the trace file's name, for the failure line
    // The file's lines are held in `held_lines` (not written, nor flushed
    // on a fatal signal) until emu_trace_release.
    bool held;
    std::string held_lines;
    size_t used; // bytes waiting in `pending`
    char pending[emu_trace_buffer_bytes];
};

// No file, no string, nothing pending.
void emu_trace_reset(EmuTrace& trace);

// Opens the trace file to be written in place (a new one with mode 0644
// before the umask, a regular one emptied, a device or FIFO as it is) and
// has its pending lines written on the fatal signals; false with `cause`
// set when it cannot be opened or is refused (a folder, a dangling link).
// With `held` the file is opened as it is and its lines held (see above).
// emu_trace_close_file releases a held trace as for no shown file, writes
// what is pending and closes it, and reports a failure of either.
bool emu_trace_open_file(EmuTrace& trace, const char* path, std::string& cause, bool held = false);
void emu_trace_close_file(EmuTrace& trace);
// Ends the holding: the file is refused (closed, left as it was) when it is
// the file being shown, else emptied and given the held lines.
void emu_trace_release(EmuTrace& trace, const EmuShownFile& shown);
// Writes the pending lines to the file.  Async-signal-safe.
void emu_trace_flush(EmuTrace& trace);

inline bool emu_trace_on(const EmuTrace& trace) { return trace.fd >= 0 || trace.sink != nullptr; }

// "outb PPPP VV", "outw PPPP VVVV", "inb PPPP VV", "inw PPPP VVVV".
void emu_trace_port(EmuTrace& trace, EmuOp op, uint16_t port, uint16_t value);
// "mwr SSSS OOOO <bytes>", "mrd SSSS OOOO <bytes>": two digits a byte.
void emu_trace_window(EmuTrace& trace, EmuOp op, uint16_t segment, uint16_t offset,
                      const uint8_t* bytes, size_t count);
