// Finding a KVF file by name and opening it, without printing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "reader/source.h"

// How a name that does not exist is tried with the format's extensions.
// Both try the name as given, then with ".kvf" appended, then with a part
// of it replaced by ".ozl", ".pmr", ".hyq" and ".zeb":
// - lookup_classic, the classic programs': everything from the first '.'
//   of the whole name, folders included;
// - lookup_file_name, everything else's: only the file's own name changes,
//   never a folder: in its last component with ".kvf" appended, everything
//   from the first '.' that is not the component's first character
//   ("photos.2020/holiday.kvf" tries "photos.2020/holiday.ozl", ".hidden"
//   tries ".hidden.kvf", then ".hidden.ozl").
enum LookupRule : uint8_t { lookup_classic, lookup_file_name };

// The extensions in the order they are tried.
constexpr int extension_count = 5;
extern const char* const file_extensions[extension_count];

// Trial `trial` (0 = the name as given) of the `length` bytes at `name`
// into `out`, which holds at least trial_name_room(length) bytes,
// zero-terminated, with its length in `out_length`; false past the last.
constexpr int trial_count = 1 + extension_count;
constexpr size_t trial_name_room(size_t length) { return length + 5; }
bool trial_name(LookupRule rule, const char* name, size_t length, int trial, char* out,
                size_t& out_length);

// Tries each trial name in turn: the first the system can describe (a
// folder passes too) is found.  On KVF_OK `found` holds it (a block of
// trial_name_room(length) bytes), `found_length` its length and `size` the
// file's 64-bit size.  On KVF_NOT_FOUND `found` holds the name as a
// message names it: the classic rule cuts it at its first '.'.
ReadResult find_by_name(LookupRule rule, const char* name, size_t length, char* found,
                        size_t& found_length, uint64_t& size);
// The same on a string, which becomes `found`.  The name keeps any zero
// byte it holds, as the system saw it.
ReadResult find_by_name(LookupRule rule, std::string& name, uint64_t& size);

// Opens a name for reading (close-on-exec) and checks that it is a regular
// file; never blocks on a FIFO.  KVF_NOT_A_FILE for a folder, FIFO or
// device, KVF_OPEN_FAILED (with errno) when the system refuses.  On KVF_OK
// `descriptor` is open and the caller closes it.
ReadResult open_file(const char* name, int& descriptor);
inline ReadResult open_file(const std::string& name, int& descriptor) {
    return open_file(name.c_str(), descriptor);
}

// What a file of this mode (st_mode) is, when it is not a regular file:
// "a folder", "a device", "a FIFO", "a socket", else "not a regular file".
const char* non_file_kind(unsigned mode);

// The message for a name no trial name finds.
extern const char not_found_text[];
