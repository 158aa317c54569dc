// Configuration from KALVO, KALVO+ and KALVOSET.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "board_internal.h"
#include "emu_host.h"
#include "emu_test_hooks.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

// Sets the variable for the test (null: unsets it); unsets it at the end.
struct ScopedEnv {
    // The pointer is stored, not the text, so the name has to outlive the object; the string
    // literals passed here do.
    const char* name;
    ScopedEnv(const char* variable, const char* value) : name(variable) {
        if (value == nullptr) {
            // A null value and an empty one are different inputs: null removes the variable, while
            // "" leaves it set with no text. The address and KALVO+ tables below expect different
            // results for the two.
            unsetenv(name);
        } else {
            // The final 1 makes setenv replace a value that is already there, such as one
            // inherited from the shell. With 0 the old value would stay and the case would test
            // the wrong text.
            setenv(name, value, 1);
        }
    }
    // The variable is removed, not put back to an earlier value. Being a destructor, this also
    // runs when an ASSERT leaves the test early, so a case cannot pass its setting on to the next
    // one.
    ~ScopedEnv() { unsetenv(name); }
};

// The value and the characters passed over are checked apart because they can disagree. In " -12"
// the single minus stands right before the digits and gives -12. In "--12" and "- 12" four
// characters are still passed over, but the value is 0. A plus sign is not skipped, so "+12" stops
// at once with 0.
TEST(EnvNumber, SkipsBlanksTabsAndMinusSignsThenDigits) {
    struct Case {
        const char* text;
        int16_t value;
        size_t consumed;
    };
    // Numbers too large for int16_t keep their low 16 bits: 70000 - 65536 = 4464, and 65535
    // becomes -1. The digits are still consumed in full, five characters in both cases.
    const Case cases[] = {
        {"12", 12, 2},      {" -12", -12, 4}, {"--12", 0, 4},        {"- 12", 0, 4},  {"-", 0, 1},
        {"+12", 0, 0},      {"", 0, 0},       {"12ab", 12, 2},       {"\t7,", 7, 2},  {"  ", 0, 2},
        {"70000", 4464, 5}, {"65535", -1, 5}, {"-32768", -32768, 6}, {" - -5", 0, 5}, {"x9", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // Starting from null means that a call which never stores the end pointer fails the second
        // check, even for texts where nothing is consumed.
        const char* end = nullptr;
        EXPECT_EQ(env_number(c.text, &end), c.value);
        EXPECT_EQ(end, c.text + c.consumed);
    }
}

TEST(BoardEnvAddress, DigitsAddToTheStartingAddresses) {
    struct Case {
        const char* value;
        int16_t result;
        uint16_t io_base;
        uint16_t segment;
    };
    // The figures come from sums. The I/O base starts at 0x200, and digits 5, 6, 7 and 8 add 0x80,
    // 0x40, 0x20 and 0x10. The segment starts at 0x8000, and 2, 3 and 4 add 0x4000, 0x2000 and
    // 0x1000. So "37" gives 0x220 and 0xA000. A repeated digit adds again: "22" carries the
    // segment past 16 bits to 0x0000. The digits 0, 1 and 9, blanks and commas add nothing.
    const Case cases[] = {
        {nullptr, 0, 0x1111, 0x2222}, // untouched
        {"", 1, 0x200, 0x8000},
        {"37", 1, 0x220, 0xA000},
        {"2,6", 1, 0x240, 0xC000},
        {"22", 1, 0x200, 0x0000},
        {"5678", 1, 0x2F0, 0x8000},
        {"4 3 2 1 0 9", 1, 0x200, 0xF000},
        {"8888888888888888", 1, 0x300, 0x8000},
        {"55555555555555555555555555555555555555555555555555555555555555555555", 1,
         static_cast<uint16_t>(0x200 + 68 * 0x80), 0x8000}, // wraps at 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        ScopedEnv env("KALVO", c.value);
        // Neither preset is a starting address. A set variable must replace them before adding
        // digits, and an unset one must leave them as they are; both mistakes would show in the
        // sums.
        uint16_t io_base = 0x1111;
        uint16_t segment = 0x2222;
        EXPECT_EQ(board_env_address(&io_base, &segment), c.result);
        EXPECT_EQ(io_base, c.io_base);
        EXPECT_EQ(segment, c.segment);
    }
}

// The sixteen values board_env_settings fills, with board_init's defaults.
struct Settings {
    int16_t requested_type = -1;
    int16_t x_adjust = 0;
    int16_t y_adjust = 0;
    int16_t display_lines = 200;
    int16_t g_option = 0;
    int16_t interlace = 0;
    int16_t c_level = 16;
    int16_t s_level = 4;
    int16_t h_level = 16;
    int16_t r_option = 0;
    int16_t bv_option = 0;
    int16_t e_option = 0;
    int16_t o_level = 50;
    int16_t a_level = 50;
    int16_t l_option = 0;
    // This stays 3 when L ends the text or is followed by 7; L1 stores 1 and L-2 stores 0.
    int16_t l_interlace = 3;
};

using Field = int16_t Settings::*;

struct SettingsCase {
    // Null stands for an unset variable here too, as ScopedEnv takes it.
    const char* value;
    std::vector<std::pair<Field, int16_t>> changes; // from the defaults
};

TEST(BoardEnvSettings, EveryLetterStoresClampsOrIgnoresAsItsRuleSays) {
    const std::vector<SettingsCase> cases = {
        {nullptr, {}},
        {"", {}},
        {"T8 P100 C50",
         {{&Settings::requested_type, 8},
          {&Settings::display_lines, 100},
          {&Settings::c_level, 15}}},
        {"X20Y-30", {{&Settings::x_adjust, 10}, {&Settings::y_adjust, -30}}},
        {"X-11", {{&Settings::x_adjust, -10}}},
        {"P0", {}},
        {"P300", {{&Settings::display_lines, 241}}},
        {"P", {}},
        {"P-5", {}},
        {"P241", {{&Settings::display_lines, 241}}},
        {"P1", {{&Settings::display_lines, 1}}},
        {"P70000", {{&Settings::display_lines, 241}}},
        {"I5", {}},
        {"I", {}},
        {"I2", {{&Settings::interlace, 2}}},
        {"I3I", {}},
        {"N", {{&Settings::interlace, 2}}},
        {"NI7", {}},
        {"L", {{&Settings::l_option, 1}}},
        {"L7", {{&Settings::l_option, 1}}},
        {"L-2", {{&Settings::l_option, 1}, {&Settings::l_interlace, 0}}},
        {"l1", {{&Settings::l_option, 1}, {&Settings::l_interlace, 1}}},
        {"C150", {}},
        {"C100S100H100",
         {{&Settings::c_level, 31}, {&Settings::s_level, 7}, {&Settings::h_level, 31}}},
        {"c0s50h-1", {{&Settings::c_level, 0}, {&Settings::s_level, 3}}},
        {"X Y3", {{&Settings::y_adjust, 3}}},
        {"X5 X", {{&Settings::x_adjust, 5}}},
        {"X5X Y3", {{&Settings::x_adjust, 0}, {&Settings::y_adjust, 3}}},
        {"X+5", {}},
        {"tv", {{&Settings::bv_option, 1}}},
        {"VB", {}},
        {"T-8", {}},
        {"T12T32", {{&Settings::requested_type, 32}}},
        {"Y-32768", {{&Settings::y_adjust, -32768}}},
        {"EGR", {{&Settings::e_option, 1}, {&Settings::g_option, 1}, {&Settings::r_option, 1}}},
        {"O300A-5", {{&Settings::o_level, 255}, {&Settings::a_level, 0}}},
        {"O-5", {{&Settings::o_level, 0}}},
        {"O0", {{&Settings::o_level, 0}}},
        {"o12a\t34", {{&Settings::o_level, 12}, {&Settings::a_level, 34}}},
        {"DFJKMQUWZ9 \xE9!", {}},
        {"C--50", {{&Settings::c_level, 0}}},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        ScopedEnv env("KALVOSET", c.value);
        Settings expected;
        // Fields without an entry keep their default in the expected copy, so each case also
        // checks that its letters leave the other fields alone.
        for (const auto& change : c.changes) {
            expected.*change.first = change.second;
        }
        Settings s;
        board_env_settings(&s.requested_type, &s.x_adjust, &s.y_adjust, &s.display_lines,
                           &s.g_option, &s.interlace, &s.c_level, &s.s_level, &s.h_level,
                           &s.r_option, &s.bv_option, &s.e_option, &s.o_level, &s.a_level,
                           &s.l_option, &s.l_interlace);
        // The order is that of the declarations in Settings and of the call above, counted from 0.
        // A failure at "field 6" therefore means c_level.
        const Field fields[] = {
            &Settings::requested_type, &Settings::x_adjust,  &Settings::y_adjust,
            &Settings::display_lines,  &Settings::g_option,  &Settings::interlace,
            &Settings::c_level,        &Settings::s_level,   &Settings::h_level,
            &Settings::r_option,       &Settings::bv_option, &Settings::e_option,
            &Settings::o_level,        &Settings::a_level,   &Settings::l_option,
            &Settings::l_interlace,
        };
        for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
            EXPECT_EQ(s.*fields[i], expected.*fields[i]) << "field " << i;
        }
    }
}

TEST(BoardEnvSettings, UnsetVariableWritesNothing) {
    ScopedEnv env("KALVOSET", nullptr);
    int16_t v[16];
    for (int16_t& x : v) {
        // 0x5555 differs from all sixteen defaults, so a call that merely stored the defaults
        // would be noticed as well.
        x = 0x5555;
    }
    board_env_settings(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10],
                       &v[11], &v[12], &v[13], &v[14], &v[15]);
    for (int16_t x : v) {
        EXPECT_EQ(x, 0x5555);
    }
}

struct PlusCase {
    const char* value;  // KALVO+
    const char* model;  // emulated board
    int16_t board_type; // before the call
    int16_t plus_model;
    uint16_t columns;
    uint16_t rows;
    int16_t type_after;
    uint16_t reg144; // on the board afterwards (plus model only)
    uint16_t reg232;
};

TEST(BoardEnvPlus, ReadsTheGeometryTestsForThePlusModelAndProgramsIt) {
    // When the test succeeds, the type becomes 32 only if it was 32 before and the columns are
    // 2048; otherwise it becomes 16, whatever the emulated model is. A count above 2048 columns or
    // 1024 rows is not taken, and C0 leaves the earlier 20 in place. When the test fails or is not
    // made, the columns follow the type at 512 for each byte of a pixel, so 24 gives 3 * 512 =
    // 1536, with 512 rows.
    const PlusCase cases[] = {
        {"C2048R1024", "32+", 32, 1, 2048, 1024, 32, 0x1B, 0x6F},
        {"C2048R1024", "24+", 24, 1, 2048, 1024, 16, 0x1D, 0x4D},
        {"C2048", "16+", 32, 1, 2048, 0, 32, 0x1B, 0x6F},
        {"C1024R512", "32+", 32, 1, 1024, 512, 16, 0x1D, 0x4D},
        {"C4096", "16+", 16, 1, 0, 0, 16, 0x1D, 0x4D},
        {"", "16+", 16, 1, 0, 0, 16, 0x1D, 0x4D},
        {"c 100r-5", "32+", 8, 1, 100, 0, 16, 0x1D, 0x4D},
        {"C+20 R\t1024 C0", "32+", 32, 1, 20, 1024, 16, 0x1D, 0x4D},
        {"R1025C2049", "32+", 32, 1, 0, 0, 16, 0x1D, 0x4D},
        // The read-back of 0x5A fails: geometry by board type, letters or not.
        {"C2048R1024", "32", 32, 0, 2048, 512, 32, 0, 0},
        {"C100R100", "16", 16, 0, 1024, 512, 16, 0, 0},
        {"C100R100", "none", 24, 0, 1536, 512, 24, 0, 0},
        {"C100", "c8", -8, 0, 512, 512, -8, 0, 0},
        {"C100", "8", 8, 0, 512, 512, 8, 0, 0},
        {"C100", "16", -1, 0, 100, 512, -1, 0, 0}, // unknown type keeps its columns
        // Unset: no test, whatever the board.
        {nullptr, "32+", 32, 0, 2048, 512, 32, 0, 0},
    };
    for (const PlusCase& c : cases) {
        SCOPED_TRACE(std::string(c.value == nullptr ? "unset" : c.value) + " on " + c.model);
        ScopedEnv env("KALVO+", c.value);
        // A failed ASSERT leaves the whole test function, so the cases after it are not run.
        ASSERT_TRUE(capture_board(c.model, 0x220, 0xA000));
        use_fresh_records(0x220, 0xA000, c.board_type, 0);
        board_env_plus(board_state);
        EXPECT_EQ(board_state->plus_model, c.plus_model);
        EXPECT_EQ(board_state->mem_columns, c.columns);
        EXPECT_EQ(board_state->mem_rows, c.rows);
        EXPECT_EQ(board_state->board_type, c.type_after);
        EXPECT_EQ(emu_device().regs[144], c.reg144);
        EXPECT_EQ(emu_device().regs[232], c.reg232);
        if (c.value == nullptr) {
            // The trace holds reads as well as writes, so an empty one means that no port was
            // touched at all.
            EXPECT_EQ(captured_trace(), "");
        }
    }
}

TEST(BoardEnvPlus, SendsTheTestThenRegisters144And232InOrder) {
    ScopedEnv env("KALVO+", "C2048R1024");
    ASSERT_TRUE(capture_board("32+", 0x240, 0xA000));
    // A byte other than 0 makes the restoring write visible as a value of its own. The trace is
    // cleared next so that this preparation is not counted among the driver's accesses.
    emu_out_byte(0x240 + 0x801, 0x33);
    clear_trace();
    use_fresh_records(0x240, 0xA000, 32, 0);
    board_env_plus(board_state);
    const uint16_t control = 0x240 + 0xC00;
    const uint16_t reg = 0x240 + 0x401;
    const uint16_t test = 0x240 + 0x801;
    // The numbers 0x90 and 0xE8 are 144 and 232. Bit 0x40 of the control port is clear while a
    // register number is sent and set for its data. Register 144 read as 0 gives v = 0x10 and is
    // written as 0x13. That leaves bit 3 clear, so reaching register 232 first takes another read
    // and a write of 0x13 | 8 = 0x1B.
    EXPECT_EQ(captured_lines(), (Lines{
                                    inb(test, 0x33),
                                    outb(test, 0x5A),
                                    inb(test, 0x5A),
                                    outb(test, 0x33),
                                    // v = register 144 with bit 4
                                    outb(control, 0x00),
                                    outb(reg, 0x90),
                                    outb(control, 0x40),
                                    inb(reg, 0x00),
                                    // register 144 = (v & 0xF8) | 3
                                    outw(control, 0x0000),
                                    outb(reg, 0x90),
                                    outw(control, 0x0040),
                                    outb(reg, 0x13),
                                    // w = register 232, opening the extended registers first
                                    outb(control, 0x00),
                                    outb(reg, 0x90),
                                    outb(control, 0x40),
                                    inb(reg, 0x13),
                                    outb(reg, 0x1B),
                                    outb(control, 0x00),
                                    outb(reg, 0xE8),
                                    inw(0x240 + 0xC02, 0),
                                    // register 232 = (w & 0x80) | 0x6F
                                    outb(control, 0x00),
                                    outb(reg, 0xE8),
                                    outw(0x240 + 0xC02, 0x006F),
                                }));
}

TEST(BoardEnvPlus, KeepsTheOtherBitsOfRegisters144And232AsRead) {
    ScopedEnv env("KALVO+", "C2048");
    ASSERT_TRUE(capture_board("32+", 0x220, 0xA000));
    use_fresh_records(0x220, 0xA000, 32, 1);
    // 0xE4 has bits 5 to 7 set, which must survive, and bit 2 set, which must not: the low three
    // bits are replaced by 3, not merged with it.
    board_write_reg(144, 0xE4);
    // Worked through, (0x12C0 & 0x80) | 0x6F = 0xEF: bit 7 survives and the 0x12 in the high byte
    // is dropped.
    board_write_reg(232, 0x12C0);
    board_state->reg_mirror[144] = 0; // closed again, as after board_end
    // Starting from 0 leaves it to board_env_plus to recognise the board by its own test.
    board_state->plus_model = 0;
    board_env_plus(board_state);
    // 144: bits 5-7 kept, bit 4 set, bits 0-2 = 3, bit 3 set on opening.
    EXPECT_EQ(emu_device().regs[144], 0xFB);
    // 232: bit 7 kept, bits 0-6 = 0x6F, bits 8-15 cleared.
    EXPECT_EQ(emu_device().regs[232], 0xEF);
}

// The byte saved before the test goes back only after a successful read-back, so on this board the
// 0x5A is the single write and stays in the port.
TEST(BoardEnvPlus, FailedReadBackLeavesTheTestByteInThePort) {
    ScopedEnv env("KALVO+", "C2048R1024");
    ASSERT_TRUE(capture_board("32", 0x220, 0xA000));
    use_fresh_records(0x220, 0xA000, 32, 0);
    board_env_plus(board_state);
    EXPECT_EQ(captured_writes(), (Lines{outb(0x220 + 0x801, 0x5A)}));
    EXPECT_EQ(emu_device().port801, 0x5A);
}

} // namespace
