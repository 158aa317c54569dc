// The length check of plain uncompressed files.
#pragma once

#include <cstdint>

#include "kvf/records.h"

// The length the size rule gives, in 32-bit unsigned arithmetic.
uint32_t uncompressed_file_size(const KvfHeader& header);
// Prints the two error lines when the file's size differs from the rule.
void check_uncompressed_size(const KvfHeader& header, uint32_t file_size);
