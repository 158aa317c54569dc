// Walking a picture's stored data without decoding it: run-length packets
// counted to the last pixel, colour indices compared with the map's range.
// For the scan's check of the image data; internal to the library.  The
// walk reads the file once, front to back, in the caller's buffer (a
// memory source is read in place), and never holds more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/source.h"

struct DataWalkShape {
    uint64_t data_offset; // the first stored pixel, or packet
    uint64_t pixels;      // width x height
    uint8_t pixel_bytes;  // 1 to 4
    bool compressed;      // run-length packets; else pixels x pixel_bytes bytes
    bool indexed;         // stored pixels are colour indices, of pixel_bytes bytes
    uint32_t map_first;   // indexed: the indices [map_first, map_end) have an entry
    uint32_t map_end;
};

enum DataWalkStatus : uint8_t {
    data_walk_complete,    // every pixel was found
    data_walk_truncated,   // the file ends before the last pixel
    data_walk_read_failed, // the system failed a read at `end`
};

struct DataWalkResult {
    DataWalkStatus status;
    int system_error;     // data_walk_read_failed: errno
    uint64_t end;         // complete: just past the data; truncated: the first byte missing
    uint64_t pixels_done; // pixels the data holds whole, at most `pixels`
    // Run-length: the packet that holds more pixels than are left.
    bool packet_overrun;
    uint64_t overrun_offset;
    uint32_t overrun_pixels; // its pixels past the last
    // Indices the map does not hold: how many, and the first one met.
    uint64_t index_misses;
    uint32_t first_missed_index;
    uint64_t first_miss_offset;
};

// Bytes a buffer must hold at least: the longest packet, twice.
constexpr size_t data_walk_least_buffer = 2 * (1 + 128 * 4);

// Walks the data from `shape.data_offset` to the last pixel or the end of
// the file.  Uncompressed data that is not indexed is not read: its extent
// is known.  `buffer` (at least data_walk_least_buffer bytes) serves a
// stream or descriptor source; a memory source needs none.
DataWalkResult walk_image_data(const FileSource& source, const DataWalkShape& shape, uint8_t* buffer,
                               size_t buffer_bytes);
