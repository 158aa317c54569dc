// Register access and the single-register setters, checked against the
// exact port sequences the emulated board records.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board_internal.h"
#include "emu_host.h"
#include "emu_test_hooks.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint16_t base = 0x220;
// With the base at 0x220 these ports are 0xE20, 0x621 and 0xE22.
constexpr uint16_t control_port = base + 0xC00;
constexpr uint16_t register_port = base + 0x401;
constexpr uint16_t ext_port = base + 0xC02;

// A board of the model with fresh driver records pointing at it.
void start(const char* model, int16_t board_type, int16_t plus_model) {
    // A failed ASSERT leaves only this helper, not the test that called it, and then the records
    // are not renewed.
    ASSERT_TRUE(capture_board(model, base, 0xA000));
    use_fresh_records(base, 0xA000, board_type, plus_model);
}

// A write has two phases, told apart by control bit 6: clear while the register number is sent,
// set while the data byte is sent. Bit 8 of the value does not fit in that byte and travels in
// control bit 7. So 0x1FF turns control 0x0001 into 0x00C1, followed by data 0xFF.
TEST(BoardWriteReg, PrimaryRegisterCarriesBitEightInControlBitSeven) {
    start("16", 16, 0);
    board_state->control = 0x0001;
    board_write_reg(21, 0x1FF);
    EXPECT_EQ(captured_lines(), (Lines{outw(control_port, 0x0001), outb(register_port, 21),
                                       outw(control_port, 0x00C1), outb(register_port, 0xFF)}));
    EXPECT_EQ(board_state->control, 0x00C1);
    EXPECT_EQ(board_state->port_image[12], 0xC1);
    EXPECT_EQ(board_state->port_image[13], 0x00);
    EXPECT_EQ(board_state->reg_mirror[21], 0x1FF);
    EXPECT_EQ(emu_device().regs[21], 0x1FF);

    clear_trace();
    // The number phase clears bit 6 alone, so bit 7 is still set from the last value and 0x81 goes
    // out. The data phase then clears it, because 0xFF has no bit 8.
    board_write_reg(21, 0xFF);
    EXPECT_EQ(captured_lines(), (Lines{outw(control_port, 0x0081), outb(register_port, 21),
                                       outw(control_port, 0x0041), outb(register_port, 0xFF)}));
    EXPECT_EQ(emu_device().regs[21], 0x0FF);
}

// Bit 8 of 0xF2AB is clear, so control gains just bit 6: 0x8D05 becomes 0x8D45. The board is sent
// the low byte 0xAB, while the mirror keeps the full word.
TEST(BoardWriteReg, KeepsTheOtherControlBitsAndAllSixteenValueBitsInTheMirror) {
    start("32", 32, 0);
    board_state->control = 0x8D05;
    board_write_reg(144, static_cast<int16_t>(0xF2AB));
    EXPECT_EQ(captured_lines(), (Lines{outw(control_port, 0x8D05), outb(register_port, 0x90),
                                       outw(control_port, 0x8D45), outb(register_port, 0xAB)}));
    EXPECT_EQ(board_state->reg_mirror[144], static_cast<int16_t>(0xF2AB));
}

TEST(BoardWriteReg, NumbersAboveTwoFiftyFiveChangeNothing) {
    // The numbers are signed, so -1 stands for the negative side of the range check and 256 for
    // the first number past the end.
    for (int16_t number : {int16_t{256}, int16_t{-1}, int16_t{0x7FFF}}) {
        SCOPED_TRACE(number);
        start("16+", 16, 1);
        board_write_reg(number, 5);
        EXPECT_EQ(captured_trace(), "");
        for (int16_t entry : board_state->reg_mirror) {
            ASSERT_EQ(entry, 0);
        }
    }
}

// The emulated board is a plus model here, but the driver goes by its own record, which says it is
// not. Register 21 above went out through the byte port; 22 does not.
TEST(BoardWriteReg, ExtendedRegisterWithoutThePlusModelOnlyUpdatesTheMirror) {
    start("16+", 16, 0);
    board_write_reg(22, 7);
    EXPECT_EQ(captured_trace(), "");
    EXPECT_EQ(board_state->reg_mirror[22], 7);
}

TEST(BoardWriteReg, FirstExtendedAccessOnThePlusModelOpensTheExtendedRegistersOnce) {
    start("16+", 16, 1);
    board_state->control = 0x00C1;
    board_write_reg(22, 7);
    // Opening reads register 144 in the data phase and writes it back with bit 3 set, 0x00 to
    // 0x08. Number 22 then goes out with bit 6 clear, and the value follows as one word through
    // the extended port.
    EXPECT_EQ(captured_lines(),
              (Lines{outb(control_port, 0x81), outb(register_port, 0x90), outb(control_port, 0xC1),
                     inb(register_port, 0x00), outb(register_port, 0x08), outb(control_port, 0x81),
                     outb(register_port, 22), outw(ext_port, 0x0007)}));
    EXPECT_EQ(board_state->control, 0x0081);
    // The byte writes to +0xC00 leave the control image alone.
    EXPECT_EQ(board_state->port_image[12], 0x00);
    EXPECT_EQ(board_state->reg_mirror[144], 0x08);
    EXPECT_EQ(board_state->reg_mirror[22], 7);
    // Control bit 7 was left set by the copy, so the board takes bit 8 too.
    EXPECT_EQ(emu_device().regs[144], 0x108);
    EXPECT_EQ(emu_device().regs[22], 7);

    clear_trace();
    // Bit 3 is already set in mirror entry 144, so the opening steps are left out and three port
    // writes are enough.
    board_write_reg(255, static_cast<int16_t>(0xABCD));
    EXPECT_EQ(captured_lines(),
              (Lines{outb(control_port, 0x81), outb(register_port, 0xFF), outw(ext_port, 0xABCD)}));
    EXPECT_EQ(emu_device().regs[255], 0xABCD);
}

// Register 255 is the last of 256 places in the driver's mirror and in the
// board's copy: writing every register leaves what follows them untouched.
static_assert(sizeof(BoardState::reg_mirror) / sizeof(int16_t) == 256, "256 mirrored registers");
static_assert(sizeof(EmuDevice::regs) / sizeof(uint16_t) == 256, "256 board registers");

TEST(BoardWriteReg, EveryRegisterUpToTwoFiftyFiveHasAPlaceOfItsOwn) {
    // The driver's record with a guard behind it.
    struct Guarded {
        BoardState state;
        int16_t guard[8];
    };
    std::unique_ptr<Guarded> guarded(new Guarded());
    start("16+", 16, 1);
    // The record is copied after start has filled it, and board_state is moved to the copy only
    // then; otherwise the driver would run on an empty record.
    guarded->state = *board_state;
    for (int16_t& g : guarded->guard) g = 0x5A5A;
    board_state = &guarded->state;
    // Register 144 keeps bit 3, which holds the extended access open.
    board_write_reg(144, 0x08);
    for (int number = 0; number < 256; ++number) {
        if (number != 144) {
            // Each register gets a value of its own, such as 0x115 for register 21, so two sharing
            // a place would show up. Bit 8 is set in each, and the largest value, 0x1FF, still
            // fits in nine bits.
            board_write_reg(static_cast<int16_t>(number), static_cast<int16_t>(0x100 + number));
        }
    }
    // Checking waits until the writes are done, so that a later write landing on an earlier
    // register is caught too.
    for (int number = 0; number < 256; ++number) {
        if (number == 144) continue;
        EXPECT_EQ(board_state->reg_mirror[number], 0x100 + number) << number;
        EXPECT_EQ(emu_device().regs[number], 0x100 + number) << number;
    }
    EXPECT_EQ(board_read_reg(255), 0x1FF);
    for (int16_t g : guarded->guard) EXPECT_EQ(g, 0x5A5A);
    // The C8 registers follow the board's register copy.
    for (uint8_t reg : emu_device().c8_regs) EXPECT_EQ(reg, 0);
    // The guarded record is freed when the test ends, so the driver needs other records before
    // then.
    use_fresh_records();
}

// Register 144 can be written without the plus model, as shown above, but reading it back still
// gives -1.
TEST(BoardReadReg, WithoutThePlusModelEveryReadGivesMinusOneAndTouchesNoPort) {
    for (int16_t number : {int16_t{144}, int16_t{5}, int16_t{232}}) {
        SCOPED_TRACE(number);
        start("16+", 16, 0);
        EXPECT_EQ(board_read_reg(number), -1);
        EXPECT_EQ(captured_trace(), "");
    }
    // With the plus model on, the number range alone causes the -1.
    start("16+", 16, 1);
    EXPECT_EQ(board_read_reg(256), -1);
    EXPECT_EQ(board_read_reg(-3), -1);
    EXPECT_EQ(captured_trace(), "");
}

TEST(BoardReadReg, Register144IsReadInTheDataPhaseWhileTheCopySaysNumberPhase) {
    start("32+", 32, 1);
    board_write_reg(144, 0x1A5);
    board_state->control = 0x0C41;
    clear_trace();
    EXPECT_EQ(board_read_reg(144), 0xA5);
    // Byte writes send the low half of the control copy, so 0x0C never reaches the port. The copy
    // ends as 0x0C01, with bit 6 clear, although the port was last sent 0x41.
    EXPECT_EQ(captured_lines(), (Lines{outb(control_port, 0x01), outb(register_port, 0x90),
                                       outb(control_port, 0x41), inb(register_port, 0xA5)}));
    EXPECT_EQ(board_state->control, 0x0C01);
    // The byte read cannot carry bit 8, so the mirror entry drops from 0x1A5 to 0xA5.
    EXPECT_EQ(board_state->reg_mirror[144], 0xA5);
}

TEST(BoardReadReg, OtherNumbersAreReadAsWordsAndLeaveTheMirror) {
    start("16+", 16, 1);
    board_enable_ext_registers();
    board_write_reg(5, 0x123);
    // The board's register 5 changes behind the driver's back.
    emu_out_byte(control_port, 0x00);
    emu_out_byte(register_port, 5);
    emu_out_word(ext_port, 0x0456);
    clear_trace();
    EXPECT_EQ(board_read_reg(5), 0x0456);
    // The 0x80 comes from the driver's control copy, where bit 8 of 0x123 left bit 7 set. The 0x00
    // sent straight to the port above is unknown to the driver.
    EXPECT_EQ(captured_lines(),
              (Lines{outb(control_port, 0x80), outb(register_port, 5), inw(ext_port, 0x0456)}));
    EXPECT_EQ(board_state->reg_mirror[5], 0x123);
}

TEST(BoardEnableExtRegisters, SetsBitThreeOfRegister144KeepingItsOtherBits) {
    start("16+", 16, 1);
    board_write_reg(144, 0x61);
    clear_trace();
    board_enable_ext_registers();
    // The old value is read from the board, and 0x61 with bit 3 added is 0x69.
    EXPECT_EQ(captured_lines(),
              (Lines{outb(control_port, 0x00), outb(register_port, 0x90), outb(control_port, 0x40),
                     inb(register_port, 0x61), outb(register_port, 0x69)}));
    EXPECT_EQ(board_state->reg_mirror[144], 0x69);
    EXPECT_EQ(emu_device().regs[144], 0x69);

    start("16", 16, 0);
    board_enable_ext_registers();
    EXPECT_EQ(captured_trace(), "");
}

// One setter call and what it must leave behind.
struct SetterCase {
    const char* name;
    int16_t board_type;
    int16_t plus_model;
    // Runs after start, since start replaces the records that it changes.
    std::function<void()> prepare;
    std::function<void()> call;
    // The full list of port writes in order; an empty list means that the call must not write at
    // all.
    Lines writes;
    std::function<void()> check;
};

TEST(BoardSetters, WriteTheWholeRegisterFromTheCopyWithOnlyTheirBitsReplaced) {
    // The copies hold what is sent to a port, while port_image is updated on its own. In the h
    // level case for the plus model, mirror entry 230 goes from 0x1FF to 0xF4: bits 5 to 7 stay,
    // the low five become 0x14 and bit 8 is dropped.
    const std::vector<SetterCase> cases = {
        {"control word and its image",
         16,
         0,
         [] {},
         [] { board_write_control(0x8C05); },
         {outw(control_port, 0x8C05)},
         [] {
             // A word port fills two image entries, low byte first.
             EXPECT_EQ(board_state->control, 0x8C05);
             EXPECT_EQ(board_state->port_image[12], 0x05);
             EXPECT_EQ(board_state->port_image[13], 0x8C);
         }},
        {"port 800 word and its image",
         16,
         0,
         [] {},
         [] { board_write_port800(0x7FFE); },
         {outw(base + 0x800, 0x7FFE)},
         [] {
             EXPECT_EQ(board_state->port800, 0x7FFE);
             EXPECT_EQ(board_state->port_image[8], 0xFE);
             EXPECT_EQ(board_state->port_image[9], 0x7F);
         }},
        {"c level is cut to five bits",
         16,
         0,
         [] {},
         [] { board_set_c_level(40); },
         {outb(base + 0x400, 0x10)},
         [] {
             // 40 cut to five bits is 8, and the level sits one bit up in the port, which gives
             // 0x10.
             EXPECT_EQ(board_state->c_level, 8);
             EXPECT_EQ(board_state->port_image[4], 0x10);
         }},
        {"r option then c level share port 400",
         16,
         0,
         [] {},
         [] {
             // Level 31 fills bits 1 to 5, 0x3E, and the option is bit 6, so setting it gives 0x7E
             // and clearing it brings 0x3E back.
             board_set_c_level(31);
             board_set_r_option(1);
             board_set_r_option(0);
         },
         {outb(base + 0x400, 0x3E), outb(base + 0x400, 0x7E), outb(base + 0x400, 0x3E)},
         [] {
             EXPECT_EQ(board_state->port_image[4], 0x3E);
             EXPECT_EQ(board_state->r_option, 0);
         }},
        {"r option keeps bits outside its own in copy and image",
         16,
         0,
         [] {
             // Copy and image start out different to show that each keeps its own other bits. The
             // option adds 0x40 to both, and the port gets the copy's result, 0xC1.
             board_state->port400 = 0x81;
             board_state->port_image[4] = 0x80;
         },
         [] { board_set_r_option(3); },
         {outb(base + 0x400, 0xC1)},
         [] {
             EXPECT_EQ(board_state->port400, 0xC1);
             EXPECT_EQ(board_state->port_image[4], 0xC0);
             EXPECT_EQ(board_state->r_option, 1);
         }},
        {"bit 0 of port 400 on a 16-bit board does nothing",
         16,
         0,
         [] {},
         [] { board_set_port400_bit0(1); },
         {},
         [] {
             // The emulated board is a 32-bit model, so it is the type in the driver's record, 16,
             // that stops the call.
             EXPECT_EQ(board_state->port400, 0);
             EXPECT_EQ(board_state->port_image[4], 0);
         }},
        {"bit 0 of port 400 on a 32-bit board",
         32,
         0,
         [] { board_state->port400 = 0x3E; },
         [] { board_set_port400_bit0(3); },
         {outb(base + 0x400, 0x3F)},
         [] {
             // The image started at 0 and gains bit 0 alone; it does not take over the 0x3E from
             // the copy.
             EXPECT_EQ(board_state->port400, 0x3F);
             EXPECT_EQ(board_state->port_image[4], 0x01);
         }},
        {"h and s levels share port 402",
         16,
         0,
         [] {},
         [] {
             // 33 cut to five bits is 1, and 15 cut to three bits is 7. The s level sits in bits 5
             // to 7, so the port ends at 0xE0 plus 1, 0xE1.
             board_set_h_level(33);
             board_set_s_level(15);
         },
         {outb(base + 0x402, 0x01), outb(base + 0x402, 0xE1)},
         [] {
             EXPECT_EQ(board_state->h_level, 1);
             EXPECT_EQ(board_state->s_level, 7);
             EXPECT_EQ(board_state->port402, 0xE1);
             EXPECT_EQ(board_state->port_image[6], 0xE1);
             EXPECT_EQ(board_state->reg_mirror[230], 0);
         }},
        {"h level on the plus model also goes into mirror entry 230",
         16,
         1,
         [] { board_state->reg_mirror[230] = 0x1FF; },
         [] { board_set_h_level(0x14); },
         {outb(base + 0x402, 0x14)},
         [] { EXPECT_EQ(board_state->reg_mirror[230], 0xF4); }},
        {"port 403 without the plus model",
         16,
         0,
         [] {},
         [] { board_set_port403(56); },
         {outb(base + 0x403, 56)},
         [] {
             EXPECT_EQ(board_state->port403, 56);
             EXPECT_EQ(board_state->port_image[7], 56);
             EXPECT_EQ(board_state->reg_mirror[130], 0);
         }},
        {"port 403 on the plus model is register 130",
         16,
         1,
         [] { board_state->reg_mirror[144] = 0x08; },
         [] { board_set_port403(0x1238); },
         {outb(control_port, 0x00), outb(register_port, 130), outw(ext_port, 0x1238)},
         [] {
             // Setting bit 3 in mirror entry 144 beforehand keeps the opening steps out of the
             // trace. The full word goes to register 130, but the image entry holds one byte,
             // 0x38.
             EXPECT_EQ(board_state->port403, 0x1238);
             EXPECT_EQ(board_state->port_image[7], 0x38);
             EXPECT_EQ(board_state->reg_mirror[130], 0x1238);
             EXPECT_EQ(emu_device().regs[130], 0x1238);
         }},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The emulated board is always a 32-bit model; the type under test goes into the driver's
        // record only.
        start(c.plus_model ? "32+" : "32", c.board_type, c.plus_model);
        c.prepare();
        c.call();
        EXPECT_EQ(captured_writes(), c.writes);
        c.check();
    }
}

} // namespace
