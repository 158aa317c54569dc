// printf-style formatting into a string, for the programs' messages that
// are built before they are printed (kvfinfo's problems, kvfstamp's
// causes).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Texts longer than 255 bytes are cut: every message is far shorter.
inline std::string format_text(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}
