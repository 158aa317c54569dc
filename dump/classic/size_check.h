// The length check of plain uncompressed files.
#pragma once

#include <cstdint>

#include "reader/records.h"

// Prints the two error lines when the file's size differs from the size
// rule's 32-bit value (a file of 4 GB or more never matches it).
void check_uncompressed_size(const KvfHeader& header, uint64_t file_size);
