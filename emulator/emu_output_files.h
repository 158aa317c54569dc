// The files the emulated board writes (KALVO_SIM_TRACE, KALVO_SIM_DUMP,
// KALVO_SIM_SNAPSHOT): each name is looked at before it is opened, so that
// a device, FIFO or link that carries it is written into or followed, never
// replaced, and every failure is one line that names the variable, the
// path and the cause.
#pragma once

#include <cstddef>
#include <string>

// "minishow: VARIABLE=PATH: CAUSE; CONSEQUENCE" on standard error.
void emu_report_output_failure(const char* variable, const char* path, const std::string& cause,
                               const char* consequence);

// Opens `path` to be written in place, as a crash must still leave what was
// written: a regular file is emptied, a new one gets mode 0644 less the
// umask, a device or FIFO is opened as it is; a folder or a dangling link is
// refused.  `extra_flags` are added to the open (O_APPEND).  Returns the
// descriptor, or -1 with `cause` set.
int emu_open_output_in_place(const char* path, int extra_flags, std::string& cause);

// Writes the frame buffer to KALVO_SIM_DUMP's `path` and closes it; a
// failure is reported.
void emu_write_dump(const char* path, const char* bytes, size_t count);
