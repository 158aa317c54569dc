// Standard input taken whole, whatever its length, in bounded memory: a
// regular file read from its start is read where it is; anything else is
// held in memory up to a limit (or as far as memory can be had), and beyond
// that everything is copied into an unlinked temporary file and examined
// from there.  Nothing is printed: the caller names the failure.
#pragma once

#include <cstddef>
#include <cstdint>

// The input kept in memory up to this size (16 MiB).
constexpr size_t standard_input_memory_limit = size_t{16} << 20;

// Either `data` holds all `size` bytes (from malloc), or `descriptor`
// holds them: an unlinked temporary file, or standard input's own regular
// file (a descriptor of its own, `size` its size at the start).
struct StandardInput {
    uint8_t* data;  // the bytes held in memory, or null
    int descriptor; // the temporary file, or -1
    uint64_t size;
};

enum StandardInputStatus : uint8_t {
    standard_input_ok,
    standard_input_read_failed,  // reading the input failed
    standard_input_spool_failed, // the temporary file could not be made or written
};

struct StandardInputResult {
    StandardInputStatus status;
    int system_error; // errno of the failure, 0 when none
};

// Reads `descriptor` to its end into `input`, which holds nothing
// afterwards on failure.  Inputs longer than `memory_limit` bytes, or than
// the memory that could be had, go into a temporary file in
// standard_input_spool_folder().
StandardInputResult read_standard_input(int descriptor, StandardInput& input,
                                        size_t memory_limit = standard_input_memory_limit);

// Frees the memory or closes the temporary file; `input` then holds nothing.
void release_standard_input(StandardInput& input);

// Where the temporary file goes: $TMPDIR, or /tmp when that is unset or
// empty.
const char* standard_input_spool_folder();

// An unlinked temporary file in standard_input_spool_folder(), open for
// reading and writing (O_TMPFILE, else a name removed at once); -1 with
// errno.  Also the spool of outputs that must be made whole before they
// are copied to a stream.
int open_spool_file();
