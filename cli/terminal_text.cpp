/*
 * Walks text one UTF-8 sequence at a time and either copies it or rewrites it as \xHH escapes.
 * append_terminal_safe does the rewriting for both uses: print_file_text calls it when its stream
 * is a terminal, and the name functions when the caller asks or has_control_character finds
 * something. Both loops take a length of 0 from utf8_sequence_length to mean that no valid
 * sequence starts there. Nothing is kept between calls.
 */
#include "terminal_text.h"

#include <unistd.h>

namespace {

const char hex_digits[] = "0123456789abcdef";

void append_hex_byte(std::string& out, unsigned char byte) {
    out += '\\';
    out += 'x';
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0x0f];
}

// U+0080..U+009F, encoded as C2 80 .. C2 9F; `count` is the sequence's
// length.
inline bool is_c1_control(const unsigned char* sequence, size_t count) {
    // Only the upper bound is tested, since the second byte of a valid sequence is never below
    // 0x80: C2 85 matches, C2 A0 does not.
    return count == 2 && sequence[0] == 0xc2 && sequence[1] <= 0x9f;
}

// The controls that reorder text: U+202A..U+202E (E2 80 AA .. E2 80 AE)
// and U+2066..U+2069 (E2 81 A6 .. E2 81 A9).
inline bool is_direction_control(const unsigned char* sequence, size_t count) {
    if (count != 3 || sequence[0] != 0xe2) return false;
    return (sequence[1] == 0x80 && sequence[2] >= 0xaa && sequence[2] <= 0xae) ||
           (sequence[1] == 0x81 && sequence[2] >= 0xa6 && sequence[2] <= 0xa9);
}

} // namespace

void append_terminal_safe(std::string& out, const char* text, size_t length) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        const size_t count = utf8_sequence_length(bytes + i, length - i);
        const bool c0_or_del = count == 1 && (bytes[i] < 0x20 || bytes[i] == 0x7f);
        if (count == 0) {
            append_hex_byte(out, bytes[i]);
            // Only one byte is skipped, so the next one is tried as a start of its own: FF 41
            // becomes \xff followed by A.
            ++i;
        } else if (c0_or_del || is_c1_control(bytes + i, count) ||
                   is_direction_control(bytes + i, count)) {
            for (size_t k = 0; k < count; ++k) append_hex_byte(out, bytes[i + k]);
            i += count;
        } else {
            out.append(text + i, count);
            i += count;
        }
    }
}

void print_file_text(FILE* stream, const char* text, size_t length) {
    if (isatty(fileno(stream))) {
        std::string safe;
        append_terminal_safe(safe, text, length);
        std::fwrite(safe.data(), 1, safe.size(), stream);
    } else {
        std::fwrite(text, 1, length, stream);
    }
}

// Direction controls and invalid bytes do not count here, so append_message_name leaves a name
// with only those unchanged unless `terminal` is true.
bool has_control_character(const char* text, size_t length) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        const size_t count = utf8_sequence_length(bytes + i, length - i);
        if (count == 1 && (bytes[i] < 0x20 || bytes[i] == 0x7f)) return true;
        if (is_c1_control(bytes + i, count)) return true;
        // A count of 0 must still move on by one byte, or the loop would never end.
        i += count == 0 ? 1 : count;
    }
    return false;
}

void append_message_name(std::string& out, const char* text, size_t length, bool terminal) {
    if (terminal || has_control_character(text, length)) {
        append_terminal_safe(out, text, length);
    } else {
        out.append(text, length);
    }
}

std::string message_name(const std::string& name, bool terminal) {
    std::string out;
    append_message_name(out, name.data(), name.size(), terminal);
    return out;
}

std::string stderr_name(const std::string& name) {
    return message_name(name, isatty(STDERR_FILENO) == 1);
}
