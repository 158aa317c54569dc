// Splitting a fuzz input into the choices that lead a run and the bytes
// that follow them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Board models the emulated board offers, as KALVO_SIM spells them.
constexpr const char* fuzz_board_models[] = {"8", "c8", "16", "24", "32", "16+", "32+", "none"};
constexpr size_t fuzz_board_model_count = sizeof fuzz_board_models / sizeof fuzz_board_models[0];

struct FuzzInput {
    const uint8_t* data;
    size_t size;
};

// Takes the next byte, or 0 when the input is used up.
inline uint8_t take_byte(FuzzInput& input) {
    if (input.size == 0) return 0;
    const uint8_t value = input.data[0];
    ++input.data;
    --input.size;
    return value;
}

inline const char* board_model_from(uint8_t choice) {
    return fuzz_board_models[choice % fuzz_board_model_count];
}

// Writes the bytes the program under test reads as its file.
inline bool write_input_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// A reader's allocator over malloc that fails allocation `fail_at` (1 = the
// first; 0: none) and counts the blocks still held.
struct FuzzAllocations {
    int fail_at;
    int calls;
    int outstanding;
};

inline void* fuzz_allocate(void* context, size_t bytes) {
    FuzzAllocations& a = *static_cast<FuzzAllocations*>(context);
    if (++a.calls == a.fail_at) return nullptr;
    void* block = std::malloc(bytes);
    if (block != nullptr) ++a.outstanding;
    return block;
}

inline void fuzz_release(void* context, void* block) {
    if (block == nullptr) return;
    --static_cast<FuzzAllocations*>(context)->outstanding;
    std::free(block);
}
