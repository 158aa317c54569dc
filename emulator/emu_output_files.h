// The files the emulated board writes (KALVO_SIM_TRACE, KALVO_SIM_DUMP,
// KALVO_SIM_SNAPSHOT): each name is looked at before it is opened, so that
// a device, FIFO or link that carries it is written into or followed, never
// replaced, and never the file minishow shows; every failure is one line
// that names the variable, the path and the cause.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// The file the run shows, once its name is known: no output may be it.
struct EmuShownFile {
    bool known;
    dev_t device;
    ino_t inode;
};

// "minishow: VARIABLE=PATH: CAUSE; CONSEQUENCE" on standard error.
void emu_report_output_failure(const char* variable, const char* path, const std::string& cause,
                               const char* consequence);

// True when the file open on `descriptor`, or the file `path` names, is the
// file being shown; the output is then refused with "minishow:
// VARIABLE=PATH: is the file being shown" and the run goes on without it.
bool emu_refuse_shown_descriptor(const EmuShownFile& shown, int descriptor, const char* variable,
                                 const char* path);
bool emu_refuse_shown_path(const EmuShownFile& shown, const char* variable, const char* path);

// Opens `path` to be written in place, as a crash must still leave what was
// written: a regular file is emptied (unless `empty` is false: it is then
// emptied later, see empty_output_in_place), a new one gets mode 0644 less
// the umask, a device or FIFO is opened as it is; a folder or a dangling
// link is refused.  `extra_flags` are added to the open (O_APPEND).
// Returns the descriptor, or -1 with `cause` set.
int emu_open_output_in_place(const char* path, int extra_flags, std::string& cause,
                             bool empty = true);

// Writes the frame buffer to KALVO_SIM_DUMP's `path` (unless it is the
// file being shown) and closes it; a failure is reported.
void emu_write_dump(const char* path, const char* bytes, size_t count, const EmuShownFile& shown);

// Writes all of `count` bytes to `fd`, again after EINTR; gives up on
// other errors and returns their errno (0 when all was written).
// Async-signal-safe.
int emu_write_all(int fd, const char* data, size_t count);
