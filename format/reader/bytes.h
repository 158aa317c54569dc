// Little-endian values out of a block of file bytes already read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint16_t get_word(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t get_long(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
           (uint32_t{bytes[3]} << 24);
}

// Walks a block field by field, in file order.
struct ByteCursor {
    const uint8_t* at;

    uint8_t byte() { return *at++; }
    uint16_t word() {
        const uint16_t value = get_word(at);
        at += 2;
        return value;
    }
    uint32_t longword() {
        const uint32_t value = get_long(at);
        at += 4;
        return value;
    }
    void text(char* destination, size_t count) {
        std::memcpy(destination, at, count);
        at += count;
    }
};
