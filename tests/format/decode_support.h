// Shared by the decoder's tests: inputs over memory and over a file, an
// allocator that counts and fails, and pictures decoded each way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include <kvf/kvf.h>

#include "decode/picture_decoder.h"

using Bytes = std::vector<uint8_t>;

// A reader opened on a copy of `file` in memory, closed with it.
struct ReaderOf {
    explicit ReaderOf(const Bytes& file, const KvfOptions* options = nullptr) : bytes(file) {
        EXPECT_EQ(kvf_create(options, &reader), KVF_OK);
        EXPECT_EQ(kvf_open_memory(reader, bytes.data(), bytes.size()), KVF_OK);
    }
    ~ReaderOf() { kvf_close(reader); }
    Bytes bytes;
    KvfReader* reader = nullptr;
};

// A file's bytes in a heap block of exactly their size (so that a read
// past them is caught by the address sanitizer), or in a temporary file
// read through positional reads.
struct TestInput {
    explicit TestInput(const Bytes& bytes, bool in_file = false);
    ~TestInput();
    TestInput(const TestInput&) = delete;
    TestInput& operator=(const TestInput&) = delete;
    DecodeInput input;
    uint8_t* block = nullptr;
    FILE* file = nullptr;
};

// Counts blocks; fails allocation number `fail_at` (1 = the first).
struct TestAllocator {
    int fail_at = 0;
    int calls = 0;
    int live = 0;
    uint64_t largest = 0;
    KvfAllocator memory();
};

// A colour-mapped (type 9, 8-bit indices) bottom-up run-length 3 x 2
// picture with a map of four entries of `entry_size` bits.
Bytes mapped_packets_file(uint8_t entry_size);

constexpr KvfLimits default_limits{uint64_t{1} << 30, uint64_t{1} << 30, uint64_t{1} << 30};

// The header fields of a picture, its layout and shape as the library
// computes them for the full image.
PictureShape shape_of(const Bytes& file, uint8_t alpha_attribute = 0);

struct Decoded {
    DecodeResult result;
    Bytes pixels; // width x height x channels, top row first
    IndexMisses misses;
};

// The whole picture at once.
Decoded decode_whole(const Bytes& file, unsigned channels, bool in_file = false,
                     uint8_t alpha_attribute = 0, const KvfLimits& limits = default_limits);
// Row by row in `order`, placed where each row belongs; stops at the first
// failure, whose result it keeps (decode_ok when every row came).
Decoded decode_rows(const Bytes& file, unsigned channels, RowOrder order, bool in_file = false,
                    uint8_t alpha_attribute = 0);
