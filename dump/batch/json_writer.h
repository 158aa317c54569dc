// A small writer of one JSON value into a string: objects, arrays, numbers
// and two kinds of strings.  The caller writes keys and values in order;
// the writer places the commas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct JsonWriter {
    std::string* out;
    // One bit per open object or array: set once it holds a member, so the
    // next one is preceded by a comma.  Nesting is at most 64 deep.
    uint64_t has_member;
    int depth;
    bool after_key; // the next value is a key's, with no comma before it
};

JsonWriter json_writer(std::string& out);

void json_begin_object(JsonWriter& w);
void json_end_object(JsonWriter& w);
void json_begin_array(JsonWriter& w);
void json_end_array(JsonWriter& w);
// An object's key; the value follows.
void json_key(JsonWriter& w, const char* key);

void json_number(JsonWriter& w, uint64_t value);
// Bytes taken as UTF-8: each byte that is not part of a valid sequence is
// written as U+FFFD.
void json_utf8_string(JsonWriter& w, const char* text, size_t length);
// Bytes taken one by one as the code points U+0000..U+00FF, so any bytes
// give a valid string from which they can be recovered.
void json_byte_string(JsonWriter& w, const char* text, size_t length);
// Plain ASCII text from the program itself.
void json_string(JsonWriter& w, const char* text);

// Lower-case hexadecimal digits of the bytes, two a byte.
void append_hex(std::string& out, const char* bytes, size_t length);
