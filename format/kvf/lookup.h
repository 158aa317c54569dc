// Finding a KVF file by name and opening it, without printing.
#pragma once

#include <cstdint>
#include <string>

#include "kvf/export.h"
#include "kvf/status.h"

// Tries the name as given, then with ".kvf" appended, then with everything
// from its first '.' replaced by ".ozl", ".pmr", ".hyq" and ".zeb".  On
// kvf_ok `name` holds the name found and `size` its 64-bit size; on
// kvf_not_found `name` is cut at its first '.'.  A name passes when the
// system can describe it (a folder passes too).
KVF_API KvfResult kvf_find_file(std::string& name, uint64_t& size);

// Opens a name for reading (close-on-exec) and checks that it is a regular
// file; never blocks on a FIFO.  kvf_not_a_file for a folder, FIFO or
// device, kvf_open_failed (with errno) when the system refuses.  On kvf_ok
// `descriptor` is open and the caller closes it.
KVF_API KvfResult kvf_open_file(const std::string& name, int& descriptor);
