/*
 * Builds little-endian values from single bytes, so the result does not depend on the byte order
 * of the machine.
 */
#include "kvf_readers.h"

uint8_t read_byte(FILE* file) {
    int c = std::getc(file);
    // A read error also gives 0.
    return c == EOF ? 0 : static_cast<uint8_t>(c);
}

uint16_t read_word(FILE* file) {
    uint16_t low = read_byte(file);
    uint16_t high = read_byte(file);
    // Bytes 34 12 give 0x1234.
    return static_cast<uint16_t>(low | (high << 8));
}

uint32_t read_long(FILE* file) {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        value |= static_cast<uint32_t>(read_byte(file)) << shift;
    }
    return value;
}

void read_text(FILE* file, char* destination, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        destination[i] = static_cast<char>(read_byte(file));
    }
}

int kvf_seek(FILE* file, uint32_t offset) {
    // 0x80000000 and above are refused here.
    if (static_cast<int32_t>(offset) < 0) return -1;
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 ? 0 : -1;
}
