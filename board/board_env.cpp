// Board configuration from the environment: KALVO (addresses), KALVO+
// (plus-model geometry and test) and KALVOSET (display settings).
#include <cstdint>
#include <cstdlib>

#include "board_internal.h"
#include "port_io.h"

namespace {

constexpr uint8_t plus_test_value = 0x5A;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal conversion of the text up to `limit` (null: up to the NUL):
// blanks and tabs skipped, one optional sign, then digits; the low 16 bits
// of the number, negated for "-".
int16_t convert_decimal(const char* text, const char* limit) {
    // The limit is tested before the character is read, so nothing at or past it is touched.
    auto more = [&]() { return (limit == nullptr || text < limit) && *text != '\0'; };
    while (more() && is_blank(*text)) {
        ++text;
    }
    bool negative = false;
    if (more() && (*text == '+' || *text == '-')) {
        negative = *text == '-';
        ++text;
    }
    uint16_t value = 0;
    while (more() && is_digit(*text)) {
        // Overflow wraps modulo 65536 instead of failing: "70000" becomes 4464.
        value = static_cast<uint16_t>(value * 10u + static_cast<uint16_t>(*text - '0'));
        ++text;
    }
    if (negative) {
        // Negating in unsigned arithmetic stays defined for all values: 5 becomes 65531, which the
        // cast turns into -5.
        value = static_cast<uint16_t>(0u - value);
    }
    return static_cast<int16_t>(value);
}

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline int16_t clamp16(int16_t value, int16_t low, int16_t high) {
    return value < low ? low : (value > high ? high : value);
}

// KALVOSET C and H: 0 to 100 scaled to 0 to 31; S: to 0 to 7.
inline void store_percent(int16_t value, int16_t scale, int16_t* field) {
    // The division drops the fraction, so 50 becomes 15 on the 31 scale and 3 on the 7 scale. A
    // value outside the range leaves the field as it was.
    if (value >= 0 && value <= 100) {
        *field = static_cast<int16_t>(value * scale / 100);
    }
}

// KALVO+ letters C and R: the number after the letter, stored when it lies
// from 1 to `high`, compared as unsigned.
inline void store_geometry(const char* after_letter, uint16_t high, uint16_t* field) {
    // The unsigned view lets one upper bound reject negative numbers too: -1 reads as 65535. No
    // digits give 0, which the lower bound rejects.
    uint16_t value = static_cast<uint16_t>(convert_decimal(after_letter, nullptr));
    if (value >= 1 && value <= high) {
        *field = value;
    }
}

// Memory columns of a board without the plus model, by board type.
uint16_t plain_columns(int16_t board_type, uint16_t current) {
    // Each known type gets 512 times its bytes per pixel, for example 512 * 3 = 0x600 for type 24.
    switch (board_type) {
    case 8:
    case -8: return 0x200;
    case 16: return 0x400;
    case 24: return 0x600;
    case 32: return 0x800;
    default: return current;
    }
}

} // namespace

// The scan finds where the number stops and the conversion is held to that stretch: for "-12C50"
// it returns -12 and leaves *end at the C. A plus sign is not passed over, so "+5" leaves *end at
// position.
int16_t env_number(const char* position, const char** end) {
    const char* scan = position;
    while (is_blank(*scan) || *scan == '-') {
        ++scan;
    }
    while (is_digit(*scan)) {
        ++scan;
    }
    *end = scan;
    return convert_decimal(position, scan);
}

int16_t board_env_address(uint16_t* io_base, uint16_t* mem_segment) {
    const char* value = std::getenv("KALVO");
    // Both outputs stay untouched here, so the caller's defaults stand.
    if (value == nullptr) {
        return 0;
    }
    // These starting values differ from the caller's defaults: once the variable is set, the
    // digits alone decide. "37" gives segment 0x8000 + 0x2000 = 0xA000 and base 0x200 + 0x20 =
    // 0x220. Order is irrelevant, and a repeated digit adds again.
    uint16_t base = 0x200;
    uint16_t segment = 0x8000;
    for (const char* c = value; *c != '\0'; ++c) {
        switch (*c) {
        case '2': segment = static_cast<uint16_t>(segment + 0x4000); break;
        case '3': segment = static_cast<uint16_t>(segment + 0x2000); break;
        case '4': segment = static_cast<uint16_t>(segment + 0x1000); break;
        case '5': base = static_cast<uint16_t>(base + 0x80); break;
        case '6': base = static_cast<uint16_t>(base + 0x40); break;
        case '7': base = static_cast<uint16_t>(base + 0x20); break;
        case '8': base = static_cast<uint16_t>(base + 0x10); break;
        default: break;
        }
    }
    *io_base = base;
    *mem_segment = segment;
    return 1;
}

// Needs io_base and board_type set and the port layer open. It must run before the pixel geometry
// is derived, because it can change board_type as well as the memory size.
void board_env_plus(BoardState* state) {
    const char* value = std::getenv("KALVO+");
    state->plus_model = 0;
    if (value != nullptr) {
        // Digits after a letter are passed over as unknown characters on later turns, and a
        // repeated letter overrides the earlier one if its number is valid.
        for (const char* c = value; *c != '\0'; ++c) {
            if (upper(*c) == 'C') {
                store_geometry(c + 1, 2048, &state->mem_columns);
            } else if (upper(*c) == 'R') {
                store_geometry(c + 1, 1024, &state->mem_rows);
            }
        }

        uint16_t port = static_cast<uint16_t>(state->io_base + kalvo_port_plus_test);
        uint8_t saved = port_in_byte(port);
        port_out_byte(port, plus_test_value);
        // The plus model is recognised by the port giving back the byte just written; its former
        // content is then put back.
        if (port_in_byte(port) == plus_test_value) {
            // Has to be set before the register accesses below, since indexed reads return -1
            // without the plus model.
            state->plus_model = 1;
            port_out_byte(port, saved);

            // The pixel format in register 144 and the geometry in register
            // 232: 32-bit pixels for a 32-bit board with 2048 columns,
            // otherwise 5-5-5 words, and the board runs as type 16.
            int16_t v =
                static_cast<int16_t>(board_read_reg(kalvo_reg_format) | kalvo_format_plus_set);
            // Clears the old pixel format but keeps the other bits of the low byte, including
            // those just set, so that the new format can be merged in.
            int16_t kept = static_cast<int16_t>(v & 0xFF & ~kalvo_format_bits);
            bool wide = state->board_type == 32 && state->mem_columns == 2048;
            uint16_t format = wide ? kalvo_format_32 : kalvo_format_16;
            board_write_reg(kalvo_reg_format, static_cast<int16_t>(kept | format));
            int16_t w = board_read_reg(kalvo_reg_geometry);
            board_write_reg(kalvo_reg_geometry,
                            static_cast<int16_t>((w & kalvo_geometry_keep) |
                                                 (wide ? kalvo_geometry_32 : kalvo_geometry_16)));
            if (!wide) {
                // Overrides whatever type was requested or detected, so a type 24 board continues
                // with two bytes per pixel, and a -8 no longer counts as a C8.
                state->board_type = 16;
            }
        }
    }
    // Reached both when KALVO+ is unset and when the test fails; in the second case, sizes read
    // from the letters are replaced as well.
    if (state->plus_model == 0) {
        state->mem_rows = 512;
        state->mem_columns = plain_columns(state->board_type, state->mem_columns);
    }
}

// Walks the text once, letter by letter, in either case. Unknown characters are skipped and a
// later letter overrides an earlier one. Fields without a valid setting keep what the caller
// stored, so defaults must be in place before the call.
void board_env_settings(int16_t* requested_type, int16_t* x_adjust, int16_t* y_adjust,
                        int16_t* display_lines, int16_t* g_option, int16_t* interlace,
                        int16_t* c_level, int16_t* s_level, int16_t* h_level, int16_t* r_option,
                        int16_t* bv_option, int16_t* e_option, int16_t* o_level, int16_t* a_level,
                        int16_t* l_option, int16_t* l_interlace) {
    const char* value = std::getenv("KALVOSET");
    if (value == nullptr) {
        return;
    }
    const char* p = value;
    while (*p != '\0') {
        char letter = upper(*p);
        const char* after = p + 1;
        const char* end = after;
        int16_t n = 0;
        bool has_number = false;
        // Letters that take a number read it here; the walk goes on after it.
        switch (letter) {
        case 'T':
        case 'X':
        case 'Y':
        case 'C':
        case 'S':
        case 'H':
        case 'P':
        case 'I':
        case 'O':
        case 'A':
        case 'L':
            n = env_number(after, &end);
            // Tells a bare letter from one followed by a number; a bare letter leaves most fields
            // alone.
            has_number = end != after;
            break;
        default: break;
        }
        switch (letter) {
        case 'T':
            // The C8 type -8 is not accepted from the text; it comes from the caller or from
            // detection.
            if (has_number && (n == 8 || n == 16 || n == 24 || n == 32)) {
                *requested_type = n;
            }
            break;
        case 'X':
            // Out-of-range shifts are pulled to the nearest bound, so X25 acts as X10.
            if (has_number) {
                *x_adjust = clamp16(n, -10, 10);
            }
            break;
        case 'Y':
            // Stored without a bound, because the step that places the display window limits the
            // shift to the lines available.
            if (has_number) {
                *y_adjust = n;
            }
            break;
        case 'C':
            if (has_number) {
                store_percent(n, 31, c_level);
            }
            break;
        case 'S':
            if (has_number) {
                store_percent(n, 7, s_level);
            }
            break;
        case 'H':
            if (has_number) {
                store_percent(n, 31, h_level);
            }
            break;
        case 'P':
            if (has_number) {
                *display_lines = n >= 242 ? 241 : (n <= 0 ? 200 : n);
            }
            break;
        case 'I':
            *interlace = 0;
            if (has_number && n >= 0 && n <= 3) {
                *interlace = n;
            }
            break;
        case 'N': *interlace = 2; break;
        case 'E': *e_option = 1; break;
        case 'G': *g_option = 1; break;
        case 'R': *r_option = 1; break;
        // B and V write the same field, so the last one in the text decides.
        case 'B': *bv_option = 0; break;
        case 'V': *bv_option = 1; break;
        case 'O':
            if (has_number) {
                *o_level = clamp16(n, 0, 255);
            }
            break;
        case 'A':
            if (has_number) {
                *a_level = clamp16(n, 0, 255);
            }
            break;
        case 'L':
            *l_option = 1;
            // The number is optional: a bare L still requests the C8 end state and keeps the
            // interlace the caller preset.
            if (has_number) {
                *l_interlace = clamp16(n, 0, 3);
            }
            break;
        default: break;
        }
        // Continues behind the number if one was read, otherwise at the next character, so the
        // walk moves on by at least one and ends at the NUL.
        p = has_number ? end : after;
    }
}
