// Stamp rendering against the emulated board: row order, conversion to the
// board's pixel size, widths, refused depths, short files and a failed
// allocation.
#include "show_stamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board.h"
#include "failing_allocator.h"
#include "run_program.h"
#include "trace_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Board records as board_init leaves them for a board of the given pixel
// size, on an emulated 32-bit board whose trace is captured.
void start_board(int16_t bytes_per_pixel) {
    capture_board("32");
    use_fresh_records(0x220, 0xA000, 32, 0);
    const int16_t shifts[] = {0, 0, 1, 2, 2};
    board_state->bytes_per_pixel = bytes_per_pixel;
    board_state->pixel_shift = shifts[bytes_per_pixel];
    board_state->bank = -1;
}

FileInfo stamp_info(uint8_t depth, uint8_t descriptor, uint8_t width, uint8_t height) {
    FileInfo info{};
    info.header.pixel_depth = depth;
    info.header.image_descriptor = descriptor;
    info.extension.stamp_width = width;
    info.extension.stamp_height = height;
    return info;
}

// Draws a stamp at offset 0 of a file that holds its two size bytes and
// then `pixels`; returns what it printed, with the file position afterwards
// in *position (0 when nothing was read).
std::string draw(const FileInfo& info, const Bytes& pixels, long* position = nullptr,
                 FailingAllocator* allocator = nullptr) {
    FILE* file = std::tmpfile();
    const uint8_t size[] = {info.extension.stamp_width, info.extension.stamp_height};
    std::fwrite(size, 1, sizeof size, file);
    if (!pixels.empty()) std::fwrite(pixels.data(), 1, pixels.size(), file);
    std::rewind(file);
    FileSource source;
    EXPECT_EQ(source_from_stream(source, file).status, KVF_OK);
    if (allocator != nullptr) use_allocator(source, *allocator);
    clear_trace();
    std::string out = capture_stdout([&] { show_stamp(source, info); });
    if (position != nullptr) *position = std::ftell(file);
    std::fclose(file);
    return out;
}

TEST(ShowStamp, RowsGoBottomUpOrTopDownByDescriptorBitFive) {
    const Bytes pixels = {1, 2, 3, 4, 5, 6};
    struct Case {
        uint8_t descriptor;
        Lines writes;
    };
    const Case cases[] = {
        // Bit 5 clear: the first row read is the bottom row, frame-buffer row 0.
        {0x00,
         {outb(0xA22, 0), mwr(0xA000, 0, {1, 2}), mwr(0xA000, 512, {3, 4}),
          mwr(0xA000, 1024, {5, 6})}},
        // Bit 5 set: the first row read is the top row; bit 4 changes nothing.
        {0x30,
         {outb(0xA22, 0), mwr(0xA000, 1024, {1, 2}), mwr(0xA000, 512, {3, 4}),
          mwr(0xA000, 0, {5, 6})}},
        {0x20,
         {outb(0xA22, 0), mwr(0xA000, 1024, {1, 2}), mwr(0xA000, 512, {3, 4}),
          mwr(0xA000, 0, {5, 6})}},
    };
    for (const Case& c : cases) {
        start_board(1);
        EXPECT_EQ(draw(stamp_info(8, c.descriptor, 2, 3), pixels), "");
        EXPECT_EQ(captured_writes(), c.writes) << "descriptor " << int(c.descriptor);
    }
}

TEST(ShowStamp, ConvertsEachRowToTheBoardsPixelSize) {
    struct Case {
        const char* what;
        uint8_t depth;
        int16_t board_bytes;
        Bytes stamp;     // one row of two pixels
        Bytes row_bytes; // what reaches the window
    };
    const Case cases[] = {
        {"16-bit stamp on a grey board", 16, 1, {0xFF, 0x7F, 0x34, 0x12}, {248, 112}},
        {"15-bit depth reads 2 bytes",
         15,
         4,
         {0x34, 0x12, 0x00, 0x80},
         {0xA0, 0x88, 0x20, 0, 0, 0, 0, 0}},
        {"24-bit stamp on a 3-byte board becomes 4-byte pixels",
         24,
         3,
         {1, 2, 3, 4, 5, 6},
         {1, 2, 3, 0, 4, 5, 6, 0}},
        {"32-bit stamp on a 16-bit board",
         32,
         2,
         {0x10, 0x20, 0x30, 0x80, 0, 0, 0, 0},
         {0x82, 0x98, 0, 0}},
        {"grey stamp on a 16-bit board", 8, 2, {0xFF, 0x80}, {0xFF, 0x7F, 0x10, 0x42}},
        {"equal sizes are written as read",
         16,
         2,
         {0x34, 0x92, 0xFF, 0xFF},
         {0x34, 0x92, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        start_board(c.board_bytes);
        draw(stamp_info(c.depth, 0, 2, 1), c.stamp);
        EXPECT_EQ(captured_writes(), (Lines{outb(0xA22, 0), mwr(0xA000, 0, c.row_bytes)}))
            << c.what;
    }
}

TEST(ShowStamp, WidthZeroSelectsTheBankButCopiesNothing) {
    start_board(4);
    long position = -1;
    EXPECT_EQ(draw(stamp_info(32, 0, 0, 3), {9, 9, 9}, &position), "");
    EXPECT_EQ(captured_writes(), (Lines{outb(0xA22, 0)}));
    EXPECT_EQ(position, 0);

    start_board(4);
    EXPECT_EQ(draw(stamp_info(32, 0, 7, 0), {9, 9, 9}), "");
    EXPECT_TRUE(captured_writes().empty());
}

TEST(ShowStamp, WidthOneAndWidthTwoHundredFiftyFiveCoverExactlyTheStamp) {
    start_board(1);
    draw(stamp_info(8, 0, 1, 2), {0xAB, 0xCD});
    EXPECT_EQ(captured_writes(),
              (Lines{outb(0xA22, 0), mwr(0xA000, 0, {0xAB}), mwr(0xA000, 512, {0xCD})}));

    start_board(4);
    Bytes row(255 * 4);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i);
    Bytes pixels = row;
    pixels.insert(pixels.end(), row.begin(), row.end());
    draw(stamp_info(32, 0, 255, 2), pixels);
    EXPECT_EQ(captured_writes(),
              (Lines{outb(0xA22, 0), mwr(0xA000, 0, row), mwr(0xA000, 2048, row)}));
}

TEST(ShowStamp, RefusesPixelSizesOutsideOneToFourWithoutReadingOrDrawing) {
    const uint8_t depths[] = {0, 33, 40, 255};
    for (uint8_t depth : depths) {
        start_board(4);
        long position = -1;
        std::string out = draw(stamp_info(depth, 0, 4, 4), Bytes(200, 7), &position);
        EXPECT_EQ(out, "Minishow: Unsupported postage stamp pixel depth " + std::to_string(depth) +
                           "\n");
        EXPECT_TRUE(captured_writes().empty()) << int(depth);
        EXPECT_EQ(position, 0) << int(depth);
    }
}

TEST(ShowStamp, AStampLargerThanOneReadBlockGivesEveryRowFromItsOwnBytes) {
    start_board(1);
    // 200 rows of 255 grey pixels: 51000 bytes, read in more than one block,
    // each row different; the file ends inside row 190.
    const size_t width = 255, height = 200, present = 190 * width + 100;
    Bytes pixels(present);
    for (size_t i = 0; i < present; ++i) pixels[i] = static_cast<uint8_t>(i / width * 3 + i % 7);
    draw(stamp_info(8, 0, width, height), pixels);
    Lines expected;
    for (size_t k = 0; k < height; ++k) {
        Bytes row(width, 0);
        for (size_t x = 0; x < width && k * width + x < present; ++x)
            row[x] = pixels[k * width + x];
        // 64 rows of 512 bytes to a 32 KB bank.
        expected.push_back(mwr(0xA000, static_cast<uint16_t>((k % 64) * 512), row));
    }
    EXPECT_EQ(lines_starting(captured_writes(), "mwr"), expected);
}

TEST(ShowStamp, RowsPastTheEndOfTheFileAreZeroFilledAndStillWritten) {
    start_board(4);
    // Three rows of two 24-bit pixels; the file ends two bytes into row 1.
    draw(stamp_info(24, 0, 2, 3), {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(captured_writes(), (Lines{outb(0xA22, 0), mwr(0xA000, 0, {1, 2, 3, 0, 4, 5, 6, 0}),
                                        mwr(0xA000, 2048, {7, 8, 0, 0, 0, 0, 0, 0}),
                                        mwr(0xA000, 4096, {0, 0, 0, 0, 0, 0, 0, 0})}));
}

TEST(ShowStamp, FailedRowBufferAllocationDrawsNothing) {
    start_board(2);
    FailingAllocator allocator;
    allocator.fail_at = 1;
    long position = -1;
    std::string out = draw(stamp_info(16, 0, 4, 4), Bytes(64, 1), &position, &allocator);
    EXPECT_TRUE(allocator.fired);
    EXPECT_EQ(allocator.calls, 1);
    EXPECT_EQ(out, "Unable to allocate scan line buffer\n");
    EXPECT_TRUE(captured_writes().empty());
    EXPECT_EQ(position, 0);
}

} // namespace
