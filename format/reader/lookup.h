// Finding a KVF file by name and opening it, without printing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "reader/status.h"

// The trial names: the name as given, then with ".kvf" appended, then with
// everything from its first '.' replaced by ".ozl", ".pmr", ".hyq" and
// ".zeb".  Writes trial `trial` (0 = the name as given) of the `length`
// bytes at `name` into `out`, which holds at least kvf_trial_name_room(length)
// bytes, zero-terminated; false past the last trial.
constexpr int kvf_trial_count = 6;
constexpr size_t kvf_trial_name_room(size_t length) { return length + 5; }
bool kvf_trial_name(const char* name, size_t length, int trial, char* out);

// True, with `size` its 64-bit size, when the system can describe the name
// (a folder passes too).
bool kvf_name_exists(const char* name, uint64_t& size);

// Tries each trial name in turn.  On kvf_ok `name` holds the name found and
// `size` its 64-bit size; on kvf_not_found `name` is cut at its first '.'.
KvfResult kvf_find_file(std::string& name, uint64_t& size);

// Opens a name for reading (close-on-exec) and checks that it is a regular
// file; never blocks on a FIFO.  kvf_not_a_file for a folder, FIFO or
// device, kvf_open_failed (with errno) when the system refuses.  On kvf_ok
// `descriptor` is open and the caller closes it.
KvfResult kvf_open_file(const char* name, int& descriptor);
inline KvfResult kvf_open_file(const std::string& name, int& descriptor) {
    return kvf_open_file(name.c_str(), descriptor);
}
