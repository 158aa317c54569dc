// Little-endian readers from the current position of an open file.  A byte
// past the end of the file reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

uint8_t read_byte(FILE* file);
uint16_t read_word(FILE* file);
uint32_t read_long(FILE* file);
void read_text(FILE* file, char* destination, size_t count);

// Seeks to an absolute offset.  Fails (-1) when the offset, taken as a
// signed 32-bit number, is negative; a target past the end does not fail.
int kvf_seek(FILE* file, uint32_t offset);
