/*
 * Checks bytes for valid UTF-8 one sequence at a time and formats the software version number.
 * is_valid_utf8 advances by the length that utf8_sequence_length returns and stops at the first 0.
 */
#include "file_text.h"

namespace {

inline bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

} // namespace

size_t utf8_sequence_length(const unsigned char* text, size_t length) {
    if (length == 0) return 0;
    const unsigned char lead = text[0];
    if (lead < 0x80) return 1;
    size_t count;
    unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
    // Leads 0x80 to 0xbf are continuation bytes, and 0xc0 and 0xc1 could only start overlong
    // forms, so all of them fall through to the final else.
    if (lead >= 0xc2 && lead <= 0xdf) {
        count = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        count = 3;
        if (lead == 0xe0) low = 0xa0;  // no overlong forms
        // Surrogates start at U+D800, which would be ED A0 80; capping the second byte at 0x9f
        // excludes them.
        if (lead == 0xed) high = 0x9f; // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        count = 4;
        if (lead == 0xf0) low = 0x90;  // no overlong forms
        if (lead == 0xf4) high = 0x8f; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Must come before text[1] is read: a sequence cut off by the end of the buffer is invalid.
    if (length < count) return 0;
    if (text[1] < low || text[1] > high) return 0;
    for (size_t i = 2; i < count; ++i) {
        if (!is_continuation(text[i])) return 0;
    }
    return count;
}

bool is_valid_utf8(const char* text, size_t length) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        const size_t count = utf8_sequence_length(bytes + i, length - i);
        if (count == 0) return false;
        i += count;
    }
    return true;
}

bool has_software_version(uint16_t version, char letter) { return version != 0 || letter != ' '; }

std::string software_version_number(uint16_t version) {
    return std::to_string(version / 100u) + "." + std::to_string(version % 100u);
}
