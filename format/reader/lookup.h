// Finding a KVF file by name and opening it, without printing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "reader/source.h"

// The trial names: the name as given, then with ".kvf" appended, then with
// everything from its first '.' replaced by ".ozl", ".pmr", ".hyq" and
// ".zeb".  Writes trial `trial` (0 = the name as given) of the `length`
// bytes at `name` into `out`, which holds at least trial_name_room(length)
// bytes, zero-terminated; false past the last trial.
constexpr int trial_count = 6;
constexpr size_t trial_name_room(size_t length) { return length + 5; }
bool trial_name(const char* name, size_t length, int trial, char* out);

// True, with `size` its 64-bit size, when the system can describe the name
// (a folder passes too).
bool name_exists(const char* name, uint64_t& size);

// Tries each trial name in turn.  On KVF_OK `name` holds the name found and
// `size` its 64-bit size; on KVF_NOT_FOUND `name` is cut at its first '.'.
ReadResult find_file(std::string& name, uint64_t& size);

// Opens a name for reading (close-on-exec) and checks that it is a regular
// file; never blocks on a FIFO.  KVF_NOT_A_FILE for a folder, FIFO or
// device, KVF_OPEN_FAILED (with errno) when the system refuses.  On KVF_OK
// `descriptor` is open and the caller closes it.
ReadResult open_file(const char* name, int& descriptor);
inline ReadResult open_file(const std::string& name, int& descriptor) {
    return open_file(name.c_str(), descriptor);
}
