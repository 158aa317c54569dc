// Names and text fields of a file printed so that they cannot drive a terminal nor
// reorder what it shows: controls and bytes that are not valid UTF-8 are
// shown as \xHH.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "file_text.h"

// Appends `length` bytes of `text` to `out`: valid UTF-8 passes unchanged,
// while C0 controls, DEL, the C1 controls U+0080..U+009F, the direction
// controls U+202A..U+202E and U+2066..U+2069, and every byte that is not
// part of a valid UTF-8 sequence become "\x" and two lower-case hex digits
// (each byte of a control's sequence).
void append_terminal_safe(std::string& out, const char* text, size_t length);

// Writes `length` bytes of `text` to `stream`: escaped as above when the
// stream is a terminal, else byte for byte.
void print_file_text(FILE* stream, const char* text, size_t length);

// True when the text holds a C0 control, DEL or a C1 control (as valid
// UTF-8): what could break a line or drive a terminal.
bool has_control_character(const char* text, size_t length);

// A name from outside the program (a FILE, a folder from the environment)
// as a message writes it: escaped as above when `terminal` is true or the
// name holds a control, so that one message is one line and no name can
// forge another; else as it is.
void append_message_name(std::string& out, const char* text, size_t length, bool terminal);
std::string message_name(const std::string& name, bool terminal);

// The name as a message on standard error writes it.
std::string stderr_name(const std::string& name);
