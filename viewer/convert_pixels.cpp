#include "convert_pixels.h"

#include <cstddef>

// Every conversion rewrites the row in place, one pixel at a time, reading
// the whole source pixel before it writes the target pixel.  Widening runs
// from the last pixel to the first and narrowing from the first to the
// last, so no target pixel reaches a source byte that is still to be read.
// Words are little-endian 5-5-5 (blue in the low bits); a 5-bit component
// becomes the top five bits of a byte.

namespace {

unsigned load_word(const uint8_t* p) { return p[0] | (p[1] << 8); }

void store_word(uint8_t* p, unsigned w) {
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
}

unsigned blue5(unsigned w) { return w & 0x1Fu; }
unsigned green5(unsigned w) { return (w >> 5) & 0x1Fu; }
unsigned red5(unsigned w) { return (w >> 10) & 0x1Fu; }

// Grey level of a colour pixel: the mean of the components, rounded up.
unsigned grey_of(unsigned b, unsigned g, unsigned r) { return (b + g + r + 2) / 3; }

unsigned word_of(unsigned b, unsigned g, unsigned r) {
    return (b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10);
}

// A pixel of three bytes (blue, green, red), and of four with a zero fourth
// byte.  The callers read their source bytes into the arguments first.
void put_three(uint8_t* t, unsigned b, unsigned g, unsigned r) {
    t[0] = static_cast<uint8_t>(b);
    t[1] = static_cast<uint8_t>(g);
    t[2] = static_cast<uint8_t>(r);
}

void put_four(uint8_t* t, unsigned b, unsigned g, unsigned r) {
    put_three(t, b, g, r);
    t[3] = 0;
}

void grey_to_word(uint8_t* buffer, size_t n) {
    for (size_t i = n; i-- > 0;) {
        store_word(buffer + 2 * i, (buffer[i] >> 3) * 0x421u);
    }
}

void grey_to_three(uint8_t* buffer, size_t n) {
    for (size_t i = n; i-- > 0;) {
        uint8_t v = buffer[i];
        put_three(buffer + 3 * i, v, v, v);
    }
}

void grey_to_four(uint8_t* buffer, size_t n) {
    for (size_t i = n; i-- > 0;) {
        uint8_t v = buffer[i];
        put_four(buffer + 4 * i, v, v, v);
    }
}

// The attribute bit takes no part.
void word_to_grey(uint8_t* buffer, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned w = load_word(buffer + 2 * i);
        buffer[i] = static_cast<uint8_t>(grey_of(blue5(w), green5(w), red5(w)) << 3);
    }
}

void word_to_three(uint8_t* buffer, size_t n) {
    for (size_t i = n; i-- > 0;) {
        unsigned w = load_word(buffer + 2 * i);
        put_three(buffer + 3 * i, blue5(w) << 3, green5(w) << 3, red5(w) << 3);
    }
}

// The attribute bit is not carried over.
void word_to_four(uint8_t* buffer, size_t n) {
    for (size_t i = n; i-- > 0;) {
        unsigned w = load_word(buffer + 2 * i);
        put_four(buffer + 4 * i, blue5(w) << 3, green5(w) << 3, red5(w) << 3);
    }
}

void three_to_grey(uint8_t* buffer, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* s = buffer + 3 * i;
        buffer[i] = static_cast<uint8_t>(grey_of(s[0], s[1], s[2]));
    }
}

void three_to_word(uint8_t* buffer, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* s = buffer + 3 * i;
        store_word(buffer + 2 * i, word_of(s[0], s[1], s[2]));
    }
}

void three_to_four(uint8_t* buffer, size_t n) {
    for (size_t i = n; i-- > 0;) {
        const uint8_t* s = buffer + 3 * i;
        put_four(buffer + 4 * i, s[0], s[1], s[2]);
    }
}

// The alpha byte takes no part.
void four_to_grey(uint8_t* buffer, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* s = buffer + 4 * i;
        buffer[i] = static_cast<uint8_t>(grey_of(s[0], s[1], s[2]));
    }
}

// Bit 15 is the top bit of the alpha byte.
void four_to_word(uint8_t* buffer, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* s = buffer + 4 * i;
        store_word(buffer + 2 * i, word_of(s[0], s[1], s[2]) | ((s[3] & 0x80u) << 8));
    }
}

void four_to_three(uint8_t* buffer, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* s = buffer + 4 * i;
        put_three(buffer + 3 * i, s[0], s[1], s[2]);
    }
}

bool valid_size(int16_t size) { return size >= 1 && size <= 4; }

} // namespace

int16_t convert_pixels(uint8_t* buffer, int16_t count, int16_t source_size, int16_t target_size) {
    int16_t result = static_cast<int16_t>(static_cast<uint16_t>(count * target_size));
    if (source_size == target_size || !valid_size(source_size) || !valid_size(target_size) ||
        count <= 0)
        return result;
    using Conversion = void (*)(uint8_t*, size_t);
    static const Conversion conversions[4][4] = {
        {nullptr, grey_to_word, grey_to_three, grey_to_four},
        {word_to_grey, nullptr, word_to_three, word_to_four},
        {three_to_grey, three_to_word, nullptr, three_to_four},
        {four_to_grey, four_to_word, four_to_three, nullptr},
    };
    conversions[source_size - 1][target_size - 1](buffer, static_cast<size_t>(count));
    return result;
}
