// Frame-buffer addressing, the bank cache and the row copy, checked against
// the emulated board's trace.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board_internal.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

struct AddressCase {
    int16_t shift;
    int16_t x;
    int16_t y;
    uint16_t bank;
    uint16_t offset;
};

// A row takes 512 pixels times the pixel size, and a bank holds 32768 bytes. With shift 2, row 255
// is row 15 of bank 15, so x 100 lies at 15 * 2048 + 400 = 31120.
TEST(BoardPixelAddress, GivesBankAndWindowOffsetForEachPixelSize) {
    const AddressCase cases[] = {
        {0, 5, 33, 0, 16901},
        {0, 0, 64, 1, 0},
        {0, 511, 4095, 63, 32767},
        {1, 5, 33, 1, 1034},
        {1, 0, 31, 0, 31744},
        {1, 0, 4095, 127, 31744},
        {2, 0, 16, 1, 0},
        {2, 100, 255, 15, 31120},
        {2, 511, 4095, 255, 32764},
        // Rows are taken modulo 4096 and columns modulo 512.
        {0, 5, 4096 + 33, 0, 16901},
        {2, 512 + 100, 255, 15, 31120},
        {1, -1, 0, 0, 1022},
    };
    for (const AddressCase& c : cases) {
        use_fresh_records();
        board_state->pixel_shift = c.shift;
        // Neither start value is an expected result, so an output left unwritten fails the check.
        uint16_t offset = 0xFFFF;
        uint16_t bank = 0xFFFF;
        board_pixel_address(c.x, c.y, &offset, &bank);
        EXPECT_EQ(bank, c.bank) << "shift " << c.shift << " (" << c.x << ", " << c.y << ")";
        EXPECT_EQ(offset, c.offset) << "shift " << c.shift << " (" << c.x << ", " << c.y << ")";
    }
}

// A 32-bit board at 0x280 / 0xB000, with the records as board_init leaves
// the bank: none known yet.
struct RowTest : ::testing::Test {
    void start(int16_t shift) {
        capture_board("32", 0x280, 0xB000);
        use_fresh_records(0x280, 0xB000, 32, 0);
        board_state->pixel_shift = shift;
        // -1 matches no bank number, so the first select has to write the port.
        board_state->bank = -1;
    }
};

TEST_F(RowTest, FirstRowSelectsBankZeroAndLaterRowsInTheBankDoNot) {
    start(0);
    const uint8_t row[3] = {0x11, 0x22, 0x33};
    for (int16_t y = 0; y < 64; ++y) board_put_row(row, 0, 2, y);
    // The row pointer is the run's first pixel, not column 0: 0x11 lands at offset 1. Both ends of
    // a run are included.
    board_put_row(row, 1, 3, 64);
    Lines writes = captured_writes();
    // 64 rows of 512 bytes fill bank 0, and row 64 opens bank 1. That makes 65 copies and two bank
    // writes, and puts row y at index y + 1.
    ASSERT_EQ(writes.size(), 67u);
    EXPECT_EQ(writes[0], outb(0xA82, 0x00));
    EXPECT_EQ(writes[1], mwr(0xB000, 0, {0x11, 0x22, 0x33}));
    EXPECT_EQ(writes[64], mwr(0xB000, 63 * 512, {0x11, 0x22, 0x33}));
    EXPECT_EQ(lines_starting(writes, "outb"), (Lines{outb(0xA82, 0x00), outb(0xA82, 0x01)}));
    EXPECT_EQ(writes.back(), mwr(0xB000, 1, {0x11, 0x22, 0x33}));
    EXPECT_EQ(board_state->bank, 1);
    EXPECT_EQ(board_state->port_image[10], 0x01);
}

TEST_F(RowTest, BankSelectWritesOnlyOnChangeAndKeepsTheLowByte) {
    start(2);
    // The repeated 255 writes nothing, but going back to 255 after 3 must write again.
    board_select_bank(255);
    board_select_bank(255);
    board_select_bank(3);
    board_select_bank(255);
    EXPECT_EQ(captured_writes(), (Lines{outb(0xA82, 0xFF), outb(0xA82, 0x03), outb(0xA82, 0xFF)}));
    EXPECT_EQ(board_state->bank, 255);
    EXPECT_EQ(board_state->port_image[10], 0xFF);
}

TEST_F(RowTest, WideRunIsOneCopyOfAllItsBytes) {
    start(2);
    std::vector<uint8_t> row(255 * 4);
    // Multiplying by 7 makes neighbouring bytes differ, so a shifted copy would not match.
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7);
    board_put_row(row.data(), 0, 254, 255);
    EXPECT_EQ(captured_writes(), (Lines{outb(0xA82, 15), mwr(0xB000, 30720, row)}));
}

TEST_F(RowTest, EmptyRunSelectsItsBankButCopiesNothing) {
    start(1);
    const uint8_t row[1] = {0x99};
    // The last column is one before the first, so the length is 9 - 10 + 1 = 0. Row 40 lies in
    // bank 1, as a bank holds 32 rows at this pixel size.
    board_put_row(row, 10, 9, 40);
    EXPECT_EQ(captured_writes(), (Lines{outb(0xA82, 0x01)}));
}

} // namespace
