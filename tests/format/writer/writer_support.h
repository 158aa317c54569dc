// Writing files into memory and reading them back, for the writer's tests.
#pragma once

#include <kvf/kvf.h>

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A KvfWriteFunction appending to a Bytes.
int append_to_bytes(void* context, const void* data, size_t length);

// What a test writes besides the rows: every record the writer takes.
struct WriteRecords {
    std::string image_id;
    bool with_map = false;
    uint32_t map_origin = 0;
    uint32_t map_length = 0;
    uint32_t map_entry_size = 24;
    Bytes map; // stored entries
    bool with_extension = false;
    KvfExtensionArea extension{};
    bool with_color_correction = false;
    std::vector<uint16_t> color_correction; // 1024 values
    std::vector<std::pair<uint16_t, Bytes>> developer;
};

// Writes `rows` (height rows of `format`) with the records into memory;
// the status of the first failing call, the bytes written so far.
KvfStatus write_to_memory(const KvfWriteImage& image, const WriteRecords& records,
                          KvfPixelFormat format, const Bytes& rows, Bytes& file,
                          KvfWriterFailure* failure = nullptr, const KvfOptions* options = nullptr);

// An open reader on bytes it keeps; closes itself.
struct ReadBack {
    explicit ReadBack(const Bytes& file);
    ~ReadBack();
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;
    // The whole picture in `format`; empty when the decode fails.
    Bytes decode(KvfPicture picture, KvfPixelFormat format);
    Bytes bytes;
    KvfReader* reader = nullptr;
    KvfStatus open_status = KVF_INVALID_ARGUMENT;
};

// The problems of a reader, one "code: message" line each.
std::string problem_text(const KvfReader* reader);
