// C8 register access, the field setters, setting V and the C8 restore.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "board_internal.h"
#include "emu_host.h"
#include "emu_test_hooks.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

// The numbers hold for a board at 0x0220: the mode port lies 0x400 above that, the data port 0x402
// and the control port 0xC00.
constexpr uint16_t mode_port = 0x0620;
constexpr uint16_t data_port = 0x0622;
constexpr uint16_t control_port = 0x0E20;

// The tests call start from their bodies and not from a SetUp, because the model differs between
// them and some start a board anew for each case of a loop.
struct C8Test : ::testing::Test {
    void start(const char* model, int16_t type) { start_board(model, type); }
};

// The index goes into the mode byte's high nibble and the low nibble stays. 18 is 0x12, so index 2
// is kept and 0x0A becomes 0x2A; 15 then gives 0xFA.
TEST_F(C8Test, SelectKeepsTheLowNibbleAndWrapsTheIndex) {
    start("c8", -8);
    c8_state->mode = 0x0A;
    board_c8_select_reg(18);
    EXPECT_EQ(c8_state->reg_index, 2);
    EXPECT_EQ(c8_state->mode, 0x2A);
    board_c8_select_reg(15);
    EXPECT_EQ(captured_writes(), (Lines{outb(mode_port, 0x2A), outb(mode_port, 0xFA)}));
}

// Of the 7 only the low two bits count: 0x5E becomes 0x5F. The 0 then clears those two and leaves
// bits 2 and 3 set, giving 0x5C.
TEST_F(C8Test, ModeBitsReplaceOnlyBitsZeroAndOne) {
    start("c8", -8);
    c8_state->mode = 0x5E;
    board_c8_set_mode_bits(7);
    EXPECT_EQ(c8_state->mode, 0x5F);
    board_c8_set_mode_bits(0);
    EXPECT_EQ(c8_state->mode, 0x5C);
    EXPECT_EQ(captured_writes(), (Lines{outb(mode_port, 0x5F), outb(mode_port, 0x5C)}));
}

// The order matters, as the data port feeds whichever register the mode byte selects. The emulated
// board's own register 5 shows that the pair was understood, not just sent.
TEST_F(C8Test, RegisterWriteSelectsThenSendsTheLowByte) {
    start("c8", -8);
    c8_state->mode = 0x0A;
    board_c8_write_reg(5, 0x1234);
    EXPECT_EQ(captured_writes(), (Lines{outb(mode_port, 0x5A), outb(data_port, 0x34)}));
    EXPECT_EQ(emu_device().c8_regs[5], 0x34);
}

// Each setter stores its masked field and rewrites the whole register from
// the stored fields, so setters sharing a register keep each other's bits.
TEST_F(C8Test, FieldSettersRewriteTheWholeRegister) {
    // `preset` and `call` are functions because they must run after start, on that case's board.
    // `preset` fills the field that shares the register, and `stored` checks the copy kept in
    // memory.
    struct Case {
        const char* what;
        std::function<void()> preset;
        std::function<void()> call;
        int reg;
        uint8_t value;
        std::function<bool()> stored;
    };
    // Register 6 holds high << 4 | low: 9 is kept as 1, and with low 5 gives 0x15; 13 is kept as
    // 5, and with high 2 gives 0x25. Register 3 holds its field from bit 4 and V in bit 6: field 2
    // with V is 0x20 + 0x40 = 0x60. The levels of registers 4 and 5 are stored whole and cut only
    // on the way out, so 300 (0x12C) is sent as 0x2C. V keeps bit 0 of its argument, so 3 counts
    // as 1.
    const Case cases[] = {
        {"reg6 high 9 with low 5", [] { c8_state->reg6_low = 5; },
         [] { board_c8_set_reg6_high(9); }, 6, 0x15, [] { return c8_state->reg6_high == 1; }},
        {"reg6 low 13 with high 2", [] { c8_state->reg6_high = 2; },
         [] { board_c8_set_reg6_low(13); }, 6, 0x25, [] { return c8_state->reg6_low == 5; }},
        {"reg3 field 2 with V", [] { board_state->bv_option = 1; },
         [] { board_c8_set_reg3_field(2); }, 3, 0x60, [] { return c8_state->reg3_bits == 2; }},
        {"reg3 field 7 without V", [] { board_state->bv_option = 0; },
         [] { board_c8_set_reg3_field(7); }, 3, 0x30, [] { return c8_state->reg3_bits == 3; }},
        {"reg4 takes the low byte", [] {}, [] { board_c8_set_reg4(0x1FF); }, 4, 0xFF,
         [] { return c8_state->a_level == 0x1FF; }},
        {"reg5 takes the low byte", [] {}, [] { board_c8_set_reg5(300); }, 5, 0x2C,
         [] { return c8_state->o_level == 300; }},
        {"setting V 3 with field 2", [] { c8_state->reg3_bits = 2; }, [] { board_set_mode_v(3); },
         3, 0x60, [] { return board_state->bv_option == 1; }},
        {"setting V 0 with field 2", [] { c8_state->reg3_bits = 2; }, [] { board_set_mode_v(0); },
         3, 0x20, [] { return board_state->bv_option == 0; }},
    };
    for (const Case& c : cases) {
        start("c8", -8);
        // The low nibble 2 must survive in the select byte, so register 6 is expected as 0x62.
        c8_state->mode = 0x02;
        c.preset();
        clear_trace();
        c.call();
        EXPECT_EQ(captured_writes(), (Lines{outb(mode_port, static_cast<uint8_t>(c.reg << 4 | 2)),
                                            outb(data_port, c.value)}))
            << c.what;
        EXPECT_TRUE(c.stored()) << c.what;
        EXPECT_EQ(emu_device().c8_regs[c.reg], c.value) << c.what;
        EXPECT_EQ(c8_state->reg_index, c.reg) << c.what;
    }
}

// Here V is bit 0 of the argument put into bit 7 of port_image[4]: 1 turns 0x3E into 0xBE, and the
// even 2 turns it back. The separate port400 field must stay as it was.
TEST_F(C8Test, SettingVOnOtherBoardsIsBitSevenOfThePort400Image) {
    for (const char* model : {"8", "16", "32"}) {
        start(model, model[0] == '8' ? 8 : model[0] == '1' ? 16 : 32);
        board_state->port_image[4] = 0x3E;
        board_state->port400 = 0x11;
        board_set_mode_v(1);
        EXPECT_EQ(board_state->port_image[4], 0xBE) << model;
        board_set_mode_v(2);
        EXPECT_EQ(board_state->port_image[4], 0x3E) << model;
        EXPECT_EQ(captured_writes(), (Lines{outb(mode_port, 0xBE), outb(mode_port, 0x3E)}))
            << model;
        EXPECT_EQ(board_state->bv_option, 0) << model;
        EXPECT_EQ(board_state->port400, 0x11) << model;
    }
}

TEST_F(C8Test, RestoreWaitsThenSetsBitFifteenTheEndInterlaceAndModeBitsZero) {
    start("c8", -8);
    board_state->control = 0x0005;
    board_state->interlace = 1;
    c8_state->l_interlace = 3;
    c8_state->mode = 0x3A;
    // The control port is read until a byte comes twice in a row, so this is one busy value
    // followed by one zero, the change that the wait looks for.
    const uint8_t script[] = {1, 1, 0, 0};
    emu_script_status(script, sizeof script);
    board_c8_restore();

    const Lines lines = captured_lines();
    // Without this check, begin() + 4 could run past the end of a shorter trace.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4),
              (Lines{inb(control_port, 1), inb(control_port, 1), inb(control_port, 0),
                     inb(control_port, 0)}));
    // Bit 15 joins the control word first (0x0005 to 0x8005). Register 20 is then selected with
    // bit 6 clear and given its value 3 with bit 6 set, after which bit 2 is dropped (0x8045 to
    // 0x8041). The 3 comes from l_interlace, while the interlace field keeps its 1.
    EXPECT_EQ(captured_writes(), (Lines{
                                     outw(control_port, 0x8005),
                                     outw(control_port, 0x8005),
                                     outb(0x0621, 20),
                                     outw(control_port, 0x8045),
                                     outb(0x0621, 3),
                                     outw(control_port, 0x8041),
                                     outb(mode_port, 0x38),
                                 }));
    EXPECT_EQ(board_state->interlace, 1);
    EXPECT_EQ(board_state->reg_mirror[20], 3);
    EXPECT_EQ(c8_state->mode, 0x38);
    EXPECT_EQ(emu_device().regs[20], 3);
}

// The whole trace must be empty, reads included, so the restore may not even wait for the retrace
// on these boards.
TEST_F(C8Test, RestoreOnOtherBoardsTouchesNothing) {
    for (const char* model : {"8", "16", "32"}) {
        start(model, model[0] == '8' ? 8 : model[0] == '1' ? 16 : 32);
        const uint16_t control = board_state->control;
        board_c8_restore();
        EXPECT_TRUE(captured_lines().empty()) << model;
        EXPECT_EQ(board_state->control, control) << model;
    }
}

} // namespace
