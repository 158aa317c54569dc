// How the programs take a file's text fields: whether their bytes are
// UTF-8, and the software version as the classic report prints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The length of a valid UTF-8 sequence starting at `text` (at most
// `length` bytes available), or 0 when no valid sequence starts there.
// Overlong forms, surrogates and code points above U+10FFFF are invalid.
size_t utf8_sequence_length(const unsigned char* text, size_t length);

// True when the bytes are valid UTF-8 throughout.
bool is_valid_utf8(const char* text, size_t length);

// True when the classic report shows the software version: the number or
// the letter is set (a version of 0 with the letter ' ' is none).
bool has_software_version(uint16_t version, char letter);

// The software version's number as the classic report shows it: divided
// by 100, a dot and the remainder (410 gives "4.10", 405 gives "4.5"); the
// letter byte follows it as it is.
std::string software_version_number(uint16_t version);
