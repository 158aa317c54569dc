// Finding a KVF file by name, opening it and asking for a name, with the
// programs' messages.
#pragma once

#include <cstdint>
#include <string>

#include "reader/source.h"

// Tries the name as given, then with ".kvf" appended, then with everything
// from its first '.' replaced by ".ozl", ".pmr", ".hyq" and ".zeb".  Returns 0
// with `name` holding the name found and `size` its length; -1 after printing
// the failure message, with `name` cut at its first '.'.
int find_kvf_file(std::string& name, uint64_t& size);

// Opens the name found as a descriptor source whose tables come from
// `allocator` (null: malloc and free).  Returns -1 after printing the failure message
// unless the name is a regular file that can be read; never blocks on a
// FIFO and leaves nothing open on failure.
int open_kvf_file(const std::string& name, FileSource& file,
                  const KvfAllocator* allocator = nullptr);
// Closes what open_kvf_file opened.
void close_kvf_file(FileSource& file);

// Prints the prompt "Enter name of file to examine: " and reads one line of
// standard input into `name`, without its line end: at most its first 4096
// bytes, the rest of the line is read and dropped.  End of input counts as
// an empty answer.  Returns false when the answer is empty.
bool prompt_for_name(std::string& name);
