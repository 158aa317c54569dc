// Finding a KVF file by name, trying the default extensions, and opening it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Tries the name as given, then with ".kvf" appended, then with everything
// from its first '.' replaced by ".ozl", ".pmr", ".hyq" and ".zeb".  Returns 0
// with `name` holding the name found and `size` its length; -1 after printing
// the failure message, with `name` cut at its first '.'.
int find_kvf_file(std::string& name, uint32_t& size);

// Opens the name found for binary reading.  Returns null (and prints
// nothing) unless the name is a regular file that can be read; never blocks
// on a FIFO.
FILE* open_kvf_file(const std::string& name);

// Prints the prompt "Enter name of file to examine: " and reads one line of
// standard input into `name`, without its line end.  End of input counts as
// an empty answer.  Returns false when the answer is empty.
bool prompt_for_name(std::string& name);
