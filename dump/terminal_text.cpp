/*
 * Shows text so that control characters in it cannot act on a terminal. append_terminal_safe walks
 * the text one UTF-8 sequence at a time, copying printable ones and spelling the rest as hex
 * bytes. print_file_text uses it only when the stream is a terminal; elsewhere the bytes go out
 * unchanged.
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

} // namespace

void append_terminal_safe(std::string& out, const char* text, size_t length) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        const size_t count = utf8_sequence_length(bytes + i, length - i);
        const bool c0_or_del = count == 1 && (bytes[i] < 0x20 || bytes[i] == 0x7f);
        // U+0080..U+009F are encoded as C2 80 .. C2 9F.
        const bool c1 = count == 2 && bytes[i] == 0xc2 && bytes[i + 1] <= 0x9f;
        // No sequence starts here: one byte is escaped and the scan resumes at the next.
        if (count == 0) {
            append_hex_byte(out, bytes[i]);
            ++i;
        } else if (c0_or_del || c1) {
            // U+009B, held as c2 9b, comes out as \xc2\x9b.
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
