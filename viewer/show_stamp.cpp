#include "show_stamp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <kvf/kvf.h>

#include "board.h"
#include "convert_pixels.h"

namespace {

// Widest pixel, as read or as converted: the row buffer holds this many
// bytes per pixel.
constexpr size_t widest_pixel = 4;

// The stamp's rows, one after another from `at` to `end`, read from the
// file a block of rows at a time: a few reads for the whole stamp instead of
// one for each row.  Whatever the file does not supply reads as 0.
struct StampRows {
    const FileSource& file;
    uint64_t at;
    uint64_t end;
    uint64_t block_start;
    size_t block_length;
    // Holds at least one row: at most 255 pixels of 4 bytes.
    uint8_t block[32768];

    void next(uint8_t* row, size_t row_bytes) {
        if (at < block_start || at + row_bytes > block_start + block_length) {
            const uint64_t left = end - at;
            block_start = at;
            block_length = left < sizeof block ? static_cast<size_t>(left) : sizeof block;
            read_at(file, block_start, block, block_length);
        }
        std::memcpy(row, block + (at - block_start), row_bytes);
        at += row_bytes;
    }
};

} // namespace

void show_stamp(const FileSource& file, const FileInfo& info) {
    uint16_t source_size = static_cast<uint16_t>((info.header.pixel_depth + 7u) / 8u);
    int16_t target_size = board_state->bytes_per_pixel == 3 ? 4 : board_state->bytes_per_pixel;
    uint16_t width = info.extension.stamp_width;
    uint16_t height = info.extension.stamp_height;

    // The row buffer is sized for 4-byte pixels: a wider source pixel would
    // overrun it, and no conversion exists for it.
    if (source_size < 1 || source_size > widest_pixel) {
        std::printf("Minishow: Unsupported postage stamp pixel depth %d\n",
                    info.header.pixel_depth);
        return;
    }

    size_t row_bytes = static_cast<size_t>(width) * source_size;
    uint8_t* row = static_cast<uint8_t*>(
        allocate_block(file.allocator, static_cast<size_t>(width) * widest_pixel));
    if (row == nullptr) {
        std::printf("Unable to allocate scan line buffer\n");
        return;
    }

    const KvfFirstPixel first_pixel = kvf_first_pixel(info.header.image_descriptor);
    bool top_first = first_pixel == KVF_TOP_LEFT || first_pixel == KVF_TOP_RIGHT;
    // The pixels follow the two size bytes.
    const uint64_t first = uint64_t{info.extension.postage_stamp_offset} + 2;
    StampRows rows{file, first, first + uint64_t{height} * row_bytes, 0, 0, {}};
    for (uint16_t k = 0; k < height; ++k) {
        int16_t y = static_cast<int16_t>(top_first ? height - 1 - k : k);
        rows.next(row, row_bytes);
        convert_pixels(row, static_cast<int16_t>(width), static_cast<int16_t>(source_size),
                       target_size);
        board_put_row(row, 0, static_cast<int16_t>(width - 1), y);
    }
    release_block(file.allocator, row);
}
