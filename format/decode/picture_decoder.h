// Decoding a picture's stored pixels (the image, or the postage stamp)
// row by row or whole, from memory or through positional reads.  Internal
// to the library: no printing, no exceptions, every block from the
// caller's allocator under the caller's limits, every failure a status.
#pragma once

#include <cstddef>
#include <cstdint>

#include <kvf/kvf.h>

#include "pixel_layout.h"
#include "pixel_rows.h"

// Where the file's bytes come from.
struct DecodeInput {
    const uint8_t* memory; // the whole file when it lies in memory, else null
    uint64_t size;         // the file's size in bytes
    // Reads `count` bytes at `offset`, wholly inside the file: 0, the errno
    // value of the failed read, or decode_input_shrank when the file ends
    // before them.  Unused for memory.
    int (*read)(void* context, uint64_t offset, void* destination, size_t count);
    void* context;
};

// What DecodeInput::read gives when the file ended inside the size it had
// when it was opened: it shrank while it was read.
constexpr int decode_input_shrank = -1;

// Memory comes from a KvfAllocator (both functions set) and is bounded by
// KvfLimits (every field resolved: none 0).

// Where a picture lies and how it is stored.
struct PictureShape {
    PixelLayout layout;
    uint32_t width;
    uint32_t height;
    uint64_t data_offset; // the first stored pixel, or packet
    uint64_t map_offset;  // colour-mapped: the stored colour map
    uint32_t map_origin;
    uint32_t map_length; // entries
};

// The full image: its data follows the image ID and the colour map, each
// map entry counted as the size rule counts it ((entry size + 1) / 8 bytes).
PictureShape image_shape(const PixelLayout& layout, uint8_t id_length, uint8_t entry_size,
                         uint16_t map_origin, uint16_t map_length, uint16_t width, uint16_t height);
// The postage stamp: rows of `width` pixels of the image's layout, never
// compressed, just after its two size bytes at `stamp_offset`.
PictureShape stamp_shape(const PixelLayout& layout, uint8_t id_length, uint16_t map_origin,
                         uint16_t map_length, uint64_t stamp_offset, uint32_t width,
                         uint32_t height);

enum DecodeStatus : uint8_t {
    decode_ok,
    decode_end,          // every row was delivered
    decode_no_image,     // width or height 0
    decode_limit,        // the picture or what must be held passes a limit
    decode_no_memory,    // the allocator gave nothing
    decode_map_past_end, // the colour map at `offset` does not lie wholly in the file
    decode_truncated,    // the data ends at `offset` before the last pixel
    decode_read_failed,  // the system failed a read at `offset`
    decode_file_changed, // the read at `offset` found the file shorter than its size at open
    decode_short_buffer, // the caller's buffer cannot hold the picture
};

struct DecodeResult {
    DecodeStatus status;
    int system_error;       // decode_read_failed: errno
    uint64_t offset;        // the first byte missing or unreadable, or the map's offset
    uint32_t rows_complete; // complete rows in the order they are stored
};

// The order rows come in: the top row first, or as the file stores them.
enum RowOrder : uint8_t { rows_upright, rows_stored };

struct PictureDecoder;

// In place of a channel count: each pixel's stored bytes, as they are
// (colour-mapped pictures: the indices; no colour map is read).
constexpr unsigned stored_channels = 0;

// Bytes of one output pixel: `channels`, or the stored pixel's bytes.
unsigned output_pixel_bytes(const PictureShape& shape, unsigned channels);

// Starts decoding into `channels` (1, 3 or 4, or stored_channels) bytes a
// pixel.  Refuses a
// picture past max_image_pixels; reads the colour map; for upright rows of
// a bottom-up run-length picture walks its packets once to note where each
// stored row starts (16 bytes a row, under max_image_bytes), so that the
// rows are then decoded from the top one at a time (a failure of that
// walk comes with the rows).
DecodeResult decoder_start(const DecodeInput& input, const KvfAllocator& memory,
                           const KvfLimits& limits, const PictureShape& shape, unsigned channels,
                           RowOrder order, PictureDecoder*& decoder);
// The upright row number (0: top) that the next decoder_row call delivers;
// the height once every row was delivered.
uint32_t decoder_next_y(const PictureDecoder& decoder);
// Delivers the next row (width x channels bytes) into `row`; decode_end
// after the last.  A failure leaves the row 0 and is given again by every
// later call.
DecodeResult decoder_row(PictureDecoder& decoder, uint8_t* row);
IndexMisses decoder_misses(const PictureDecoder& decoder);
// Bytes of one delivered row.
size_t decoder_row_bytes(const PictureDecoder& decoder);
// Releases everything; null is allowed.
void decoder_finish(PictureDecoder* decoder);

// The whole picture into `pixels` (width x height x channels bytes, top
// row first), refused past max_image_bytes.  On a failure the complete
// rows stay decoded and the rest is 0.
DecodeResult decode_picture(const DecodeInput& input, const KvfAllocator& memory,
                            const KvfLimits& limits, const PictureShape& shape, unsigned channels,
                            uint8_t* pixels, size_t length, IndexMisses& misses);
