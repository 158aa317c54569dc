/*
 * Appends JSON text straight to the caller's string, with no tree in between. Every value and key
 * first passes through separate(), which uses the depth, one bit per open level and the after_key
 * flag to decide on a comma. Nothing checks the order of calls: the caller must pair each begin
 * with its end and follow each key with one value.
 */
#include "batch/json_writer.h"

#include "terminal_text.h"

namespace {

const char hex_digits[] = "0123456789abcdef";

// The comma before a member or element, when one came before it.
void separate(JsonWriter& w) {
    // A value right after its key takes no comma, as json_key has already placed the one for the
    // member.
    if (w.after_key) {
        w.after_key = false;
        return;
    }
    // At the top level there is no bit to test, and the shift below would be by -1.
    if (w.depth == 0) return;
    const uint64_t bit = uint64_t{1} << (w.depth - 1);
    if (w.has_member & bit) *w.out += ',';
    w.has_member |= bit;
}

void open(JsonWriter& w, char bracket) {
    separate(w);
    *w.out += bracket;
    ++w.depth;
    // Clears what an earlier sibling left at this depth. In [[1],[2]] the first inner array sets
    // the bit, and without this the second would start "[,2". The separate() call above must come
    // before the depth changes, as its comma belongs to the enclosing level.
    w.has_member &= ~(uint64_t{1} << (w.depth - 1));
}

void close(JsonWriter& w, char bracket) {
    --w.depth;
    *w.out += bracket;
}

// One code point below U+0100, escaped where JSON requires it.
void append_code_point_below_256(std::string& out, unsigned value) {
    if (value == '"' || value == '\\') {
        out += '\\';
        out += static_cast<char>(value);
    } else if (value < 0x20) {
        out += "\\u00";
        out += hex_digits[value >> 4];
        out += hex_digits[value & 0x0f];
    } else if (value < 0x80) {
        out += static_cast<char>(value);
    } else {
        // Two-byte UTF-8: 0xe9 gives c3 a9.
        out += static_cast<char>(0xc0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3f));
    }
}

const char replacement_character[] = "\xef\xbf\xbd";

} // namespace

JsonWriter json_writer(std::string& out) { return JsonWriter{&out, 0, 0, false}; }

void json_begin_object(JsonWriter& w) { open(w, '{'); }
void json_end_object(JsonWriter& w) { close(w, '}'); }
void json_begin_array(JsonWriter& w) { open(w, '['); }
void json_end_array(JsonWriter& w) { close(w, ']'); }

// The key is copied without escaping, so it must hold no quote, backslash or control character.
void json_key(JsonWriter& w, const char* key) {
    separate(w);
    *w.out += '"';
    *w.out += key;
    *w.out += "\":";
    w.after_key = true;
}

void json_number(JsonWriter& w, uint64_t value) {
    separate(w);
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits. They are produced
    // lowest first and copied out backwards.
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *w.out += digits[--n];
}

void json_utf8_string(JsonWriter& w, const char* text, size_t length) {
    separate(w);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    *w.out += '"';
    size_t i = 0;
    while (i < length) {
        const size_t count = utf8_sequence_length(bytes + i, length - i);
        if (count == 0) {
            *w.out += replacement_character;
            // Only one byte is skipped, so a valid sequence starting right after a stray byte is
            // still found.
            ++i;
        } else if (count == 1) {
            append_code_point_below_256(*w.out, bytes[i]);
            ++i;
        } else {
            w.out->append(text + i, count);
            i += count;
        }
    }
    *w.out += '"';
}

void json_byte_string(JsonWriter& w, const char* text, size_t length) {
    separate(w);
    *w.out += '"';
    for (size_t i = 0; i < length; ++i) {
        append_code_point_below_256(*w.out, static_cast<unsigned char>(text[i]));
    }
    *w.out += '"';
}

void json_string(JsonWriter& w, const char* text) {
    separate(w);
    *w.out += '"';
    for (const char* c = text; *c != '\0'; ++c) {
        append_code_point_below_256(*w.out, static_cast<unsigned char>(*c));
    }
    *w.out += '"';
}

void append_hex(std::string& out, const char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        out += hex_digits[byte >> 4];
        out += hex_digits[byte & 0x0f];
    }
}
