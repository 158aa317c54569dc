// Board type detection against each emulated model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_internal.h"
#include "emu_host.h"
#include "emu_test_hooks.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

// Reads the emulated frame memory by its full address, past the window, so the selected bank has
// no effect. The low byte comes first: 0x34, 0x12 gives 0x1234.
uint16_t frame_word(size_t address) {
    const EmuDevice& board = emu_device();
    return static_cast<uint16_t>(board.frame[address] | (board.frame[address + 1] << 8));
}

void put_window_word(uint16_t segment, uint16_t offset, uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    emu_window_write(segment, offset, bytes, 2);
}

// Keeps where the board sits apart from where the probe looks. When the two differ, the board must
// not be found and the answer is -1.
struct ProbeCase {
    const char* model;
    uint16_t board_base;
    uint16_t board_segment;
    uint16_t probe_base;
    uint16_t probe_segment;
    int16_t expected;
};

TEST(BoardProbeType, FindsEachModelAndRestoresTheTestWords) {
    const ProbeCase cases[] = {
        {"8", 0x220, 0xA000, 0x220, 0xA000, 8},    {"c8", 0x220, 0xA000, 0x220, 0xA000, -8},
        {"16", 0x220, 0xA000, 0x220, 0xA000, 16},  {"24", 0x220, 0xA000, 0x220, 0xA000, 24},
        {"32", 0x220, 0xA000, 0x220, 0xA000, 32},  {"16+", 0x2A0, 0xC000, 0x2A0, 0xC000, 16},
        {"32+", 0x300, 0x0000, 0x300, 0x0000, 32}, {"none", 0x220, 0xA000, 0x220, 0xA000, -1},
        {"32", 0x240, 0xA000, 0x220, 0xA000, -1}, // ports elsewhere: the mask never applies
        {"32", 0x220, 0xB000, 0x220, 0xA000, -1}, // window elsewhere
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " at " + std::to_string(c.board_base));
        ASSERT_TRUE(capture_board(c.model, c.board_base, c.board_segment));
        // A bank other than 0 is used so that a probe which moved the bank, or restored the words
        // into another one, would fail the checks below.
        emu_out_byte(static_cast<uint16_t>(c.board_base + 0x802), 7); // bank 7 shows
        put_window_word(c.board_segment, 0, 0x1234);
        put_window_word(c.board_segment, 2, 0x5678);
        clear_trace();

        EXPECT_EQ(board_probe_type(c.probe_base, c.probe_segment), c.expected);

        // The probe overwrites both words with test patterns, so finding them at the start of bank
        // 7 shows they were put back.
        if (std::string(c.model) != "none") {
            EXPECT_EQ(frame_word(7 * emu_bank_bytes), 0x1234);
            EXPECT_EQ(frame_word(7 * emu_bank_bytes + 2), 0x5678);
        }
        Lines ports = lines_starting(captured_writes(), "out");
        ASSERT_FALSE(ports.empty());
        // The closing write of 0 goes to the base that was probed, 0xE20 for 0x220, whether or not
        // a board answered there.
        EXPECT_EQ(ports.back(), outb(static_cast<uint16_t>(c.probe_base + 0xC00), 0));
        // The "none" model does not take the bank write made above, so its bank still reads 0.
        EXPECT_EQ(emu_device().bank, std::string(c.model) == "none" ? 0 : 7);
    }
}

// The second word is read once at the start, to save it; a 16-bit answer leaves out only the read
// after the test. Both words are filled with 0xFFFF under mask 0, then cleared under mask 0x7FFE.
// Bits set in the mask keep their old value, so the first word reads back as 0x7FFE.
TEST(BoardProbeType, SixteenBitAnswerNeverReadsTheSecondWord) {
    ASSERT_TRUE(capture_board("16", 0x220, 0xA000));
    put_window_word(0xA000, 0, 0x1234);
    put_window_word(0xA000, 2, 0x5678);
    clear_trace();
    EXPECT_EQ(board_probe_type(0x220, 0xA000), 16);
    EXPECT_EQ(captured_lines(), (Lines{
                                    outb(0x0E20, 0x01),
                                    outw(0x0A20, 0x0000),
                                    mrd(0xA000, 0, {0x34, 0x12}),
                                    mrd(0xA000, 2, {0x78, 0x56}),
                                    mwr(0xA000, 0, {0xFF, 0xFF}),
                                    mwr(0xA000, 2, {0xFF, 0xFF}),
                                    outw(0x0A20, 0x7FFE),
                                    mwr(0xA000, 0, {0x00, 0x00}),
                                    mwr(0xA000, 2, {0x00, 0x00}),
                                    outw(0x0A20, 0x0000),
                                    mrd(0xA000, 0, {0xFE, 0x7F}),
                                    outw(0x0A20, 0x0000),
                                    mwr(0xA000, 0, {0x34, 0x12}),
                                    mwr(0xA000, 2, {0x78, 0x56}),
                                    outb(0x0E20, 0x00),
                                }));
}

// The first word reads back as 0xFFFC instead of 0x7FFE, so the probe goes on to the second,
// 0x7FFF. The two reads of zeros are the saving of the old words.
TEST(BoardProbeType, ThirtyTwoBitAnswerReadsBothWords) {
    ASSERT_TRUE(capture_board("32", 0x220, 0xA000));
    EXPECT_EQ(board_probe_type(0x220, 0xA000), 32);
    Lines reads = lines_starting(captured_lines(), "mrd");
    EXPECT_EQ(reads, (Lines{mrd(0xA000, 0, {0, 0}), mrd(0xA000, 2, {0, 0}),
                            mrd(0xA000, 0, {0xFC, 0xFF}), mrd(0xA000, 2, {0xFF, 0x7F})}));
}

// The C8 select sequence at io_base 0x220.
Lines select_sequence() { return {outb(0x620, 0x72), outb(0x622, 0x7D), outb(0x620, 0x82)}; }

Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(BoardProbeC8, C8BoardGetsRegisterEightBackAfterTheTest) {
    ASSERT_TRUE(capture_board("c8", 0x220, 0xA000));
    // A value other than 0 lets the test tell restoring from clearing. The high digit sent to
    // 0x620 picks the register: 0x82 picks 8, 0x72 picks 7.
    emu_out_byte(0x620, 0x82);
    emu_out_byte(0x622, 0x35);
    clear_trace();
    EXPECT_EQ(board_probe_c8(0x220), -8);
    Lines seq = select_sequence();
    // The whole select sequence comes before each access to register 8. Both 0x00 and 0x7F must
    // read back before the answer is -8.
    EXPECT_EQ(captured_lines(), join({seq,
                                      {inb(0xA22, 0x35)},
                                      seq,
                                      {outb(0x622, 0x00)},
                                      seq,
                                      {inb(0xA22, 0x00)},
                                      seq,
                                      {outb(0x622, 0x7F)},
                                      seq,
                                      {inb(0xA22, 0x7F)},
                                      seq,
                                      {outb(0x622, 0x35)}}));
    EXPECT_EQ(emu_device().c8_regs[8], 0x35);
    EXPECT_EQ(emu_device().c8_regs[7], 125);
    EXPECT_EQ(emu_device().port400, 0x82);
}

// 0x00 is written but 0xFF reads back, so the probe answers 8 without trying 0x7F.
TEST(BoardProbeC8, EightBitBoardWithoutC8RegistersFailsTheFirstReadBack) {
    ASSERT_TRUE(capture_board("8", 0x220, 0xA000));
    EXPECT_EQ(board_probe_c8(0x220), 8);
    Lines seq = select_sequence();
    EXPECT_EQ(captured_lines(),
              join({seq, {inb(0xA22, 0xFF)}, seq, {outb(0x622, 0x00)}, seq, {inb(0xA22, 0xFF)}}));
}

} // namespace
