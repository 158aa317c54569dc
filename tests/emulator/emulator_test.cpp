// The emulated board: the device on its own, in records of its own
// (read-backs per model, the no-board answers, the register decoding, the
// status clock, the reset), and the host around it (the environment, the
// trace and the exit dump).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "emu_backend.h"
#include "emu_host.h"
#include "emu_test_hooks.h"
#include "run_program.h"
#include "trace_capture.h"

namespace {

constexpr uint16_t base = 0x220;
constexpr uint16_t seg = 0xA000;

// A device record of its own, in the power-up state of the model as
// KALVO_SIM spells it: what a new process starts with.
std::unique_ptr<EmuDevice> fresh_device(const char* model, uint16_t io_base = base,
                                        uint16_t segment = seg) {
    int16_t parsed = emu_model_none;
    bool plus = false;
    EXPECT_TRUE(emu_parse_model(model, &parsed, &plus)) << model;
    std::unique_ptr<EmuDevice> device(new EmuDevice());
    EXPECT_TRUE(emu_device_allocate_frame(*device));
    emu_device_reset(*device, parsed, plus, io_base, segment);
    return device;
}

uint8_t in_byte(EmuDevice& d, uint16_t port) {
    return static_cast<uint8_t>(emu_device_read(d, port));
}

void out_byte(EmuDevice& d, uint16_t port, uint8_t value) {
    emu_device_write(d, port, value, false);
}

void out_word(EmuDevice& d, uint16_t port, uint16_t value) {
    emu_device_write(d, port, value, true);
}

uint16_t window_word(EmuDevice& d, uint16_t offset) {
    uint8_t bytes[2];
    emu_device_window_read(d, seg, offset, bytes, 2);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void put_window_word(EmuDevice& d, uint16_t offset, uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    emu_device_window_write(d, seg, offset, bytes, 2);
}

struct DetectionCase {
    const char* model;
    uint16_t word0;
    uint16_t word2;
};

TEST(EmulatedBoard, DetectionWordsReadBackWhatEachModelGivesAfterMaskedWrites) {
    const DetectionCase cases[] = {
        {"8", 0xFEFE, 0xFEFE},   {"c8", 0xFEFE, 0xFEFE}, {"16", 0x7FFE, 0x7FFE},
        {"16+", 0x7FFE, 0x7FFE}, {"24", 0xFFFC, 0xFFFF}, {"32", 0xFFFC, 0x7FFF},
        {"32+", 0xFFFC, 0x7FFF},
    };
    for (const DetectionCase& c : cases) {
        SCOPED_TRACE(c.model);
        std::unique_ptr<EmuDevice> device = fresh_device(c.model);
        EmuDevice& d = *device;
        out_word(d, base + 0x800, 0);
        put_window_word(d, 0, 0xFFFF);
        put_window_word(d, 2, 0xFFFF);
        out_word(d, base + 0x800, 0x7FFE);
        put_window_word(d, 0, 0);
        put_window_word(d, 2, 0);
        out_word(d, base + 0x800, 0);
        EXPECT_EQ(window_word(d, 0), c.word0);
        EXPECT_EQ(window_word(d, 2), c.word2);
        // With the mask back at 0 every bit can be written again.
        put_window_word(d, 0, 0x1234);
        EXPECT_EQ(window_word(d, 0), 0x1234);
    }
}

struct ReadBackCase {
    const char* model;
    uint16_t port_offset;
    uint8_t expected;
};

TEST(EmulatedBoard, PortReadBacksDependOnTheModel) {
    // Before each read: 0xA7 to +0x801, register 144 = 0x3C through the data
    // phase, C8 register 8 = 0x35 through +0x400/+0x402.
    const ReadBackCase cases[] = {
        {"16+", 0x801, 0xA7}, {"32", 0x801, 0xFF},  {"c8", 0x801, 0xFF}, {"32+", 0x401, 0x3C},
        {"32", 0x401, 0xFF},  {"c8+", 0x401, 0x3C}, {"c8", 0x802, 0x35}, {"8", 0x802, 0xFF},
        {"16+", 0x802, 0xFF}, {"24", 0x800, 0x00},  {"c8", 0x800, 0x00}, {"32", 0x403, 0xFF},
        {"32", 0x003, 0xFF},
    };
    for (const ReadBackCase& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " port +" + std::to_string(c.port_offset));
        std::unique_ptr<EmuDevice> device = fresh_device(c.model);
        EmuDevice& d = *device;
        out_byte(d, base + 0x801, 0xA7);
        out_byte(d, base + 0xC00, 0x00);
        out_byte(d, base + 0x401, 144);
        out_byte(d, base + 0xC00, 0x40);
        out_byte(d, base + 0x401, 0x3C);
        out_byte(d, base + 0x400, 0x82);
        out_byte(d, base + 0x402, 0x35);
        EXPECT_EQ(in_byte(d, static_cast<uint16_t>(base + c.port_offset)), c.expected);
    }
}

TEST(EmulatedBoard, ExtendedRegistersAreWordsAtC02OnThePlusModelOnly) {
    std::unique_ptr<EmuDevice> plus = fresh_device("16+");
    out_byte(*plus, base + 0xC00, 0x00);
    out_byte(*plus, base + 0x401, 232);
    out_word(*plus, base + 0xC02, 0xBEEF);
    out_byte(*plus, base + 0x401, 130);
    out_word(*plus, base + 0xC02, 0x0038);
    out_byte(*plus, base + 0x401, 232);
    EXPECT_EQ(emu_device_read(*plus, base + 0xC02), 0xBEEF);
    EXPECT_EQ(plus->regs[232], 0xBEEF);
    EXPECT_EQ(plus->regs[130], 0x0038);

    std::unique_ptr<EmuDevice> plain = fresh_device("16");
    out_byte(*plain, base + 0xC00, 0x00);
    out_byte(*plain, base + 0x401, 232);
    out_word(*plain, base + 0xC02, 0xBEEF);
    EXPECT_EQ(emu_device_read(*plain, base + 0xC02), 0xFFFF);
    EXPECT_EQ(plain->regs[232], 0);
}

TEST(EmulatedBoard, PrimaryRegistersTakeBitEightFromControlBitSeven) {
    std::unique_ptr<EmuDevice> device = fresh_device("8");
    EmuDevice& d = *device;
    out_word(d, base + 0xC00, 0x0001);
    out_byte(d, base + 0x401, 7);
    out_word(d, base + 0xC00, 0x00C1);
    out_byte(d, base + 0x401, 0xFF);
    EXPECT_EQ(d.regs[7], 0x1FF);
    EXPECT_EQ(d.control, 0x00C1);

    // Still in the data phase: the next byte goes to the same register.
    out_byte(d, base + 0xC00, 0x41);
    out_byte(d, base + 0x401, 0x14);
    EXPECT_EQ(d.regs[7], 0x014);
    EXPECT_EQ(d.control, 0x0041);

    // A data byte for an extended register number is not taken at +0x401.
    out_byte(d, base + 0xC00, 0x00);
    out_byte(d, base + 0x401, 40);
    out_byte(d, base + 0xC00, 0x40);
    out_byte(d, base + 0x401, 0x55);
    EXPECT_EQ(d.regs[40], 0);
}

TEST(EmulatedBoard, DataBytesAtFourHundredOneReachOnlyThePrimaryRegisters) {
    // 0 to 21 and 144 are primary; the numbers next to them are not.
    const struct {
        uint8_t number;
        bool stored;
    } cases[] = {{0, true},   {21, true},   {22, false}, {143, false},
                 {144, true}, {145, false}, {255, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.number));
        std::unique_ptr<EmuDevice> device = fresh_device("16");
        EmuDevice& d = *device;
        out_byte(d, base + 0xC00, 0x00);
        out_byte(d, base + 0x401, c.number);
        out_byte(d, base + 0xC00, 0xC0);
        out_byte(d, base + 0x401, 0x5A);
        EXPECT_EQ(d.regs[c.number], c.stored ? 0x15A : 0);
        EXPECT_EQ(std::count(d.regs, d.regs + kalvo_register_count, 0),
                  kalvo_register_count - (c.stored ? 1 : 0));
    }
}

// Every field a port write can change, in one list.
std::vector<long> port_state(const EmuDevice& d) {
    std::vector<long> state = {d.model,
                               d.plus,
                               d.control,
                               d.colour_low,
                               d.colour_high,
                               d.port400,
                               d.port402,
                               d.port403,
                               d.write_mask,
                               d.port801,
                               d.bank,
                               d.reg_number,
                               static_cast<long>(d.status_clock)};
    state.insert(state.end(), d.lane_masks, d.lane_masks + 4);
    state.insert(state.end(), d.regs, d.regs + kalvo_register_count);
    state.insert(state.end(), d.c8_regs, d.c8_regs + kalvo_c8_register_count);
    return state;
}

TEST(EmulatedBoard, WithoutABoardNoPortWriteChangesTheDevice) {
    std::unique_ptr<EmuDevice> device = fresh_device("none");
    EmuDevice& d = *device;
    const std::vector<long> before = port_state(d);
    // Every port of the four blocks, as bytes and words, in both phases of
    // +0x401.
    for (uint16_t control : {0x0000, 0x00C0}) {
        out_word(d, base + 0xC00, control);
        for (uint16_t block = 0; block < 4; ++block) {
            for (uint16_t port = 0; port < 4; ++port) {
                const uint16_t at = static_cast<uint16_t>(base + block * 0x400 + port);
                SCOPED_TRACE(at);
                out_byte(d, at, 0xA5);
                out_word(d, at, 0x5AA5);
                EXPECT_EQ(port_state(d), before);
            }
        }
    }
}

TEST(EmulatedBoard, EachLaneOfAPixelTakesItsOwnMaskByte) {
    // A 32-bit board: the mask 0x00F0 widens to 0x00F101E0, so the lanes
    // keep 0xE0, 0x01, 0xF1 and 0x00.  The latch at +0x801, next to the
    // lane masks, holds 0xFF: a lane that read it would keep everything.
    std::unique_ptr<EmuDevice> device = fresh_device("32");
    EmuDevice& d = *device;
    out_byte(d, base + 0x801, 0xFF);
    out_word(d, base + 0x800, 0x00F0);
    EXPECT_EQ(d.port801, 0xFF);
    const uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    emu_device_window_write(d, seg, 0, ones, 8);
    uint8_t back[8];
    emu_device_window_read(d, seg, 0, back, 8);
    const uint8_t expected[8] = {0x1F, 0xFE, 0x0E, 0xFF, 0x1F, 0xFE, 0x0E, 0xFF};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back[i], expected[i]) << "byte " << i;

    // Setting the mask leaves the latch as it was.
    std::unique_ptr<EmuDevice> plus = fresh_device("16+");
    out_byte(*plus, base + 0x801, 0x5A);
    out_word(*plus, base + 0x800, 0x7FFE);
    EXPECT_EQ(in_byte(*plus, base + 0x801), 0x5A);
}

TEST(EmulatedBoard, NothingAnswersWhereThereIsNoBoard) {
    struct Case {
        const char* model;
        uint16_t board_base;
        uint16_t board_segment;
        uint16_t port;
        uint16_t segment;
        uint16_t offset;
    };
    const Case cases[] = {
        {"none", base, seg, base + 0x801, seg, 0},
        {"16+", 0x240, seg, base + 0x801, seg, 0x8000},   // port below the block, window past 32 KB
        {"16+", base, seg, base + 0xC04, 0xB000, 0},      // port past the block, other segment
        {"16+", base, seg, base + 0x601, 0x9000, 0x7FFF}, // a hole in the block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        std::unique_ptr<EmuDevice> device = fresh_device(c.model, c.board_base, c.board_segment);
        EmuDevice& d = *device;
        out_byte(d, c.port, 0x5A);
        out_word(d, c.port, 0x5A5A);
        EXPECT_EQ(in_byte(d, c.port), 0xFF);
        EXPECT_EQ(emu_device_read(d, c.port), 0xFFFF);
        const uint8_t bytes[2] = {1, 2};
        emu_device_window_write(d, c.segment, c.offset, bytes, 1);
        uint8_t back[1] = {0};
        emu_device_window_read(d, c.segment, c.offset, back, 1);
        EXPECT_EQ(back[0], 0xFF);
        const EmuDevice& board = d;
        EXPECT_EQ(board.port801, 0);
        EXPECT_TRUE(std::all_of(board.frame.get(), board.frame.get() + emu_frame_bytes,
                                [](uint8_t b) { return b == 0; }));
    }
}

// Every field of a used record, after a reset, holds its power-up value.
TEST(EmulatedBoard, ResetPutsEveryFieldOfAUsedRecordIntoThePowerUpState) {
    std::unique_ptr<EmuDevice> device(new EmuDevice());
    ASSERT_TRUE(emu_device_allocate_frame(*device));
    emu_device_reset(*device, 16, false, base, seg);
    // Use the record: every field away from its power-up value.
    EmuDevice& d = *device;
    d.control = 0xFFFF;
    d.colour_low = 0x1111;
    d.colour_high = 0x2222;
    d.port400 = 0x33;
    d.port402 = 0x44;
    d.port403 = 0x55;
    d.write_mask = 0x7FFE;
    for (uint8_t& lane : d.lane_masks) lane = 0x66;
    d.port801 = 0x77;
    d.bank = 0x88;
    d.reg_number = 0x99;
    for (uint16_t& reg : d.regs) reg = 0xAAAA;
    for (uint8_t& reg : d.c8_regs) reg = 0xBB;
    d.status_clock = 17;
    d.status_script = {1, 2, 3};
    d.status_script_next = 2;
    const uint8_t bytes[2] = {0xCC, 0xDD};
    emu_device_window_write(d, seg, 0x10, bytes, 2);
    d.frame[emu_frame_bytes - 1] = 0xEE;

    emu_device_reset(d, 24, true, 0x2A0, 0xD000);
    struct Field {
        const char* name;
        long value;
        long expected;
    };
    const Field fields[] = {
        {"model", d.model, 24},
        {"plus", d.plus, 1},
        {"io_base", d.io_base, 0x2A0},
        {"segment", d.segment, 0xD000},
        {"control", d.control, 0},
        {"colour_low", d.colour_low, 0},
        {"colour_high", d.colour_high, 0},
        {"port400", d.port400, 0},
        {"port402", d.port402, 0},
        {"port403", d.port403, 0},
        {"write_mask", d.write_mask, 0},
        {"lane_masks", std::count(d.lane_masks, d.lane_masks + 4, 0), 4},
        {"port801", d.port801, 0},
        {"bank", d.bank, 0},
        {"reg_number", d.reg_number, 0},
        {"regs", std::count(d.regs, d.regs + kalvo_register_count, 0), kalvo_register_count},
        {"c8_regs", std::count(d.c8_regs, d.c8_regs + kalvo_c8_register_count, 0),
         kalvo_c8_register_count},
        {"status_clock", static_cast<long>(d.status_clock), 0},
        {"status_script", static_cast<long>(d.status_script.size()), 0},
        {"status_script_next", static_cast<long>(d.status_script_next), 0},
        {"frame", static_cast<long>(std::count(d.frame.get(), d.frame.get() + emu_frame_bytes, 0)),
         static_cast<long>(emu_frame_bytes)},
        {"frame_written", d.frame_written, 0},
    };
    for (const Field& f : fields) EXPECT_EQ(f.value, f.expected) << f.name;
}

TEST(EmulatedBoard, AnUnknownModelNameGivesNoBoard) {
    EXPECT_FALSE(emu_setup("12", base, seg));
    EXPECT_EQ(emu_device().model, emu_model_none);
    EXPECT_FALSE(emu_setup("none+", base, seg));
    EXPECT_EQ(emu_in_byte(base + 0xC00), 0xFF);
}

TEST(EmulatedBoard, WindowWritesLandInTheSelectedBank) {
    std::unique_ptr<EmuDevice> device = fresh_device("32", 0x300, 0xD000);
    EmuDevice& board = *device;
    out_byte(board, 0x300 + 0x802, 255);
    const uint8_t bytes[3] = {0x11, 0x22, 0x33};
    // The third byte falls past the window.
    emu_device_window_write(board, 0xD000, 0x7FFE, bytes, 3);
    EXPECT_EQ(board.frame[255 * emu_bank_bytes + 0x7FFE], 0x11);
    EXPECT_EQ(board.frame[255 * emu_bank_bytes + 0x7FFF], 0x22);
    EXPECT_EQ(board.frame[0], 0);
    out_byte(board, 0x300 + 0x802, 0);
    EXPECT_EQ(window_word(board, 0x7FFE), 0xFFFF); // segment A000 is not this board's
    uint8_t back[2];
    emu_device_window_read(board, 0xD000, 0x7FFE, back, 2);
    EXPECT_EQ(back[0], 0);
}

TEST(EmulatedBoard, StatusRunsAClockOfBusyAndRetraceReadsThatAScriptOverrides) {
    std::unique_ptr<EmuDevice> device = fresh_device("16");
    EmuDevice& d = *device;
    std::vector<uint8_t> seen;
    for (uint32_t i = 0; i < 2 * emu_status_frame_reads; ++i) {
        seen.push_back(in_byte(d, base + 0xC00));
    }
    for (uint32_t i = 0; i < seen.size(); ++i) {
        bool busy = i % emu_status_frame_reads < emu_status_busy_reads;
        ASSERT_EQ(seen[i] != 0, busy) << i;
    }
    EXPECT_GE(emu_status_busy_reads, 2u);
    EXPECT_GE(emu_status_frame_reads - emu_status_busy_reads, 2u);

    d.status_script = {0, 0x80, 7};
    EXPECT_EQ(in_byte(d, base + 0xC00), 0);
    EXPECT_EQ(in_byte(d, base + 0xC00), 0x80);
    EXPECT_EQ(in_byte(d, base + 0xC00), 7);
    EXPECT_EQ(in_byte(d, base + 0xC00), emu_status_busy); // the clock resumes at a frame start
}

// Where the driver looked, against where the emulated board is (port
// 0x220, window segment 0xA000): the hint names only the variables that
// differ, each with the value the driver asked for.
TEST(EmulatedBoard, TheHintForAMissingBoardNamesWhatMovesItThere) {
    ASSERT_TRUE(emu_setup("32", 0x220, 0xA000));
    const struct {
        uint16_t port;
        uint16_t segment;
        const char* hint;
    } cases[] = {
        {0x220, 0xA000, "the emulated board is there but did not answer"},
        {0x220, 0x9000,
         "the emulated board is at port 0x220, window segment 0xA000: set "
         "KALVO_SIM_SEGMENT=9000 to move it there"},
        {0x220, 0xD000,
         "the emulated board is at port 0x220, window segment 0xA000: set "
         "KALVO_SIM_SEGMENT=D000 to move it there"},
        {0x210, 0xA000,
         "the emulated board is at port 0x220, window segment 0xA000: set KALVO_SIM_PORT=210 to "
         "move it there"},
        {0x2F0, 0x8000,
         "the emulated board is at port 0x220, window segment 0xA000: set KALVO_SIM_PORT=2F0 and "
         "KALVO_SIM_SEGMENT=8000 to move it there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        EXPECT_EQ(emu_backend_reach_text(c.port, c.segment), c.hint);
    }
    ASSERT_TRUE(emu_setup("none", 0x220, 0xA000));
    EXPECT_EQ(emu_backend_reach_text(0x220, 0xA000), "no board is emulated (KALVO_SIM)");
}

TEST(EmulatedBoard, TraceHasOneLineOfFixedFormatPerAccess) {
    ASSERT_TRUE(capture_board("c8+", 0x2A0, 0x0B00));
    emu_out_byte(0x2A0 + 0x801, 0x0F);
    emu_out_word(0x2A0 + 0xC00, 0x00C1);
    emu_in_byte(0x2A0 + 0x801);
    emu_in_word(0x0001);
    const uint8_t bytes[3] = {0x00, 0xAB, 0x0C};
    emu_window_write(0x0B00, 0x0010, bytes, 3);
    uint8_t back[2];
    emu_window_read(0x0B00, 0x0011, back, 2);
    emu_window_write(0x0B00, 0x0000, bytes, 0);
    const std::vector<std::string> expected = {
        "outb 0aa1 0f",         "outw 0ea0 00c1",     "inb 0aa1 0f",    "inw 0001 ffff",
        "mwr 0b00 0010 00ab0c", "mrd 0b00 0011 ab0c", "mwr 0b00 0000 ",
    };
    EXPECT_EQ(captured_lines(), expected);
    EXPECT_EQ(captured_trace().back(), '\n');
}

TEST(EmulatedBoard, CopiesOfEveryLengthAreTracedAsOneLineOfTheirBytes) {
    // Around the 16-byte steps of the digits and the 4 KB pieces of a line.
    for (size_t length : {1, 2, 15, 16, 17, 31, 33, 2031, 2032, 2033, 2047, 2048, 2049, 4096}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(capture_board("32", base, seg));
        std::vector<uint8_t> row(length);
        for (size_t i = 0; i < row.size(); ++i) {
            row[i] = static_cast<uint8_t>(i * 37 + length);
        }
        emu_window_write(seg, 0, row.data(), row.size());
        std::vector<std::string> lines = captured_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], mwr(seg, 0, row));
    }
}

// Sets or unsets one variable for the length of a test.
void set_env(const char* name, const char* value) {
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
}

struct EnvironmentCase {
    const char* model;
    const char* port;
    const char* segment;
    int16_t expected_model;
    bool expected_plus;
    uint16_t expected_base;
    uint16_t expected_segment;
    const char* error_variable; // named on stderr with the value, or null
    const char* error_value;
};

TEST(EmulatedBoard, ConfiguresItselfFromTheEnvironment) {
    const EnvironmentCase cases[] = {
        {nullptr, nullptr, nullptr, 32, false, 0x220, 0xA000, nullptr, nullptr},
        {"", "", "", 32, false, 0x220, 0xA000, nullptr, nullptr},
        {"c8", "0x2f0", "C000", emu_model_c8, false, 0x2F0, 0xC000, nullptr, nullptr},
        {"16+", "300", "0XB800", 16, true, 0x300, 0xB800, nullptr, nullptr},
        {"none", nullptr, nullptr, emu_model_none, false, 0x220, 0xA000, nullptr, nullptr},
        // The letters in either case.
        {"C8+", nullptr, nullptr, emu_model_c8, true, 0x220, 0xA000, nullptr, nullptr},
        {"nONe", nullptr, nullptr, emu_model_none, false, 0x220, 0xA000, nullptr, nullptr},
        {"NONE+", nullptr, nullptr, emu_model_none, false, 0, 0, "KALVO_SIM", "NONE+"},
        {"64", nullptr, nullptr, emu_model_none, false, 0, 0, "KALVO_SIM", "64"},
        {"32", "0x12345", nullptr, emu_model_none, false, 0, 0, "KALVO_SIM_PORT", "0x12345"},
        {"32", nullptr, "a0g0", emu_model_none, false, 0, 0, "KALVO_SIM_SEGMENT", "a0g0"},
    };
    for (const EnvironmentCase& c : cases) {
        SCOPED_TRACE(c.model == nullptr ? "unset" : c.model);
        set_env("KALVO_SIM", c.model);
        set_env("KALVO_SIM_PORT", c.port);
        set_env("KALVO_SIM_SEGMENT", c.segment);
        testing::internal::CaptureStderr();
        emu_configure_from_environment();
        std::string errors = testing::internal::GetCapturedStderr();
        const EmuDevice& board = emu_device();
        EXPECT_EQ(board.model, c.expected_model);
        EXPECT_EQ(board.plus, c.expected_plus);
        if (c.error_variable == nullptr) {
            EXPECT_EQ(errors, "");
            EXPECT_EQ(board.io_base, c.expected_base);
            EXPECT_EQ(board.segment, c.expected_segment);
        } else {
            EXPECT_EQ(errors.find("minishow: " + std::string(c.error_variable) + ":"), 0u) << errors;
            EXPECT_NE(errors.find(std::string("\"") + c.error_value + "\""), std::string::npos)
                << errors;
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
        }
    }
    unsetenv("KALVO_SIM");
    unsetenv("KALVO_SIM_PORT");
    unsetenv("KALVO_SIM_SEGMENT");
}

// The trace file's lines are written in batches: all of them are there once
// reconfiguration closes the file, and nothing after.
TEST(EmulatedBoard, TraceFileHoldsEveryLineInOrderOnceReconfigurationClosesIt) {
    std::string path = testing::TempDir() + "emulator_trace.txt";
    setenv("KALVO_SIM", "16", 1);
    setenv("KALVO_SIM_TRACE", path.c_str(), 1);
    emu_configure_from_environment();
    emu_out_byte(0x220 + 0x802, 3);
    emu_in_byte(0x220 + 0x800);
    unsetenv("KALVO_SIM_TRACE");
    unsetenv("KALVO_SIM");
    emu_configure_from_environment(); // closes the trace file
    emu_out_byte(0x220 + 0x802, 4);
    EXPECT_EQ(read_text_file(path), "outb 0a22 03\ninb 0a20 00\n");
    std::remove(path.c_str());
}

// A child made by fork() inherits the lines still waiting in the trace
// buffer; they are the parent's to write, so the file has them once.
TEST(EmulatedBoard, AForkedChildNeverWritesTheParentsPendingTraceLines) {
    const std::string folder = make_temp_dir();
    const std::string path = folder + "/trace.txt";
    setenv("KALVO_SIM", "16", 1);
    setenv("KALVO_SIM_TRACE", path.c_str(), 1);
    emu_configure_from_environment();
    emu_out_byte(0x220 + 0x802, 3);
    emu_in_byte(0x220 + 0x800);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // What the child's exit would write: its trace, flushed and closed.
        emu_trace_close_file(emu_host().trace);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    unsetenv("KALVO_SIM_TRACE");
    unsetenv("KALVO_SIM");
    emu_configure_from_environment(); // closes the trace file
    EXPECT_EQ(read_text_file(path), "outb 0a22 03\ninb 0a20 00\n");
    remove_tree(folder);
}

// The frame buffer comes with the board's start; when its memory cannot be
// had, one line says so and no board is emulated (every read all ones).
TEST(EmulatedBoard, WithoutMemoryForTheFrameBufferOneLineSaysSoAndNoBoardIsEmulated) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
    const std::string folder = make_temp_dir();
    const std::string errors = folder + "/errors.txt";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        for (const char* name : {"KALVO_SIM_PORT", "KALVO_SIM_SEGMENT", "KALVO_SIM_TRACE"}) {
            unsetenv(name);
        }
        setenv("KALVO_SIM", "32", 1);
        if (std::freopen(errors.c_str(), "w", stderr) == nullptr) _exit(2);
        emu_host().device.frame.reset();
        // Room for small allocations, not for 8 MB.
        if (!limit_address_space(size_t{4} << 20)) _exit(4);
        emu_configure_from_environment();
        uint8_t byte = 0;
        emu_window_read(seg, 0, &byte, 1);
        const bool none = emu_device().model == emu_model_none && emu_device().frame == nullptr &&
                          emu_in_byte(base + 0xC00) == 0xFF && byte == 0xFF;
        std::fflush(stderr);
        _exit(none ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_text_file(errors),
              "minishow: KALVO_SIM: no memory for the emulated board's 8388608-byte frame buffer; no board "
              "is emulated\n");
    remove_tree(folder);
#endif
}

// After a failed write the trace file gets nothing more, also when writes
// would succeed again: it holds a start of the trace, never one with a gap.
TEST(EmulatedBoard, TheTraceFileEndsAtItsFirstFailedWrite) {
    const std::string folder = make_temp_dir();
    const std::string path = folder + "/trace.txt";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // A file-size limit that is lifted again once the first write met it.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        setenv("KALVO_SIM", "32", 1);
        setenv("KALVO_SIM_TRACE", path.c_str(), 1);
        std::freopen("/dev/null", "w", stderr);
        emu_configure_from_environment();
        uint8_t row[2048] = {};
        for (int copy = 0; copy < 20; ++copy) {
            emu_window_write(0xA000, 0, row, sizeof row); // 80 KB of lines
        }
        limit.rlim_cur = RLIM_INFINITY;
        setrlimit(RLIMIT_FSIZE, &limit);
        emu_out_byte(0x220 + 0x802, 3);
        emu_trace_close_file(emu_host().trace);
        _exit(emu_host().trace.error == EFBIG ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    const std::string written = read_text_file(path);
    EXPECT_EQ(written.size(), 100u);
    EXPECT_EQ(written.rfind("mwr a000 0000 0000", 0), 0u);
    remove_tree(folder);
}

// Runs in a child process: writes two bytes into bank 3 and exits.
void write_and_exit(const std::string& dump_path) {
    setenv("KALVO_SIM", "8", 1);
    setenv("KALVO_SIM_DUMP", dump_path.c_str(), 1);
    emu_configure_from_environment();
    emu_out_byte(0x220 + 0x802, 3);
    const uint8_t bytes[2] = {0x5A, 0xA5};
    emu_window_write(0xA000, 5, bytes, 2);
    std::exit(0);
}

TEST(EmulatedBoardDeathTest, DumpsTheWholeFrameBufferAtExit) {
    std::string path = testing::TempDir() + "emulator_dump.bin";
    std::remove(path.c_str());
    EXPECT_EXIT(write_and_exit(path), testing::ExitedWithCode(0), "");
    std::string dump = read_text_file(path);
    ASSERT_EQ(dump.size(), emu_frame_bytes);
    EXPECT_EQ(static_cast<uint8_t>(dump[3 * emu_bank_bytes + 5]), 0x5A);
    EXPECT_EQ(static_cast<uint8_t>(dump[3 * emu_bank_bytes + 6]), 0xA5);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\0'),
              static_cast<std::ptrdiff_t>(emu_frame_bytes - 2));
    std::remove(path.c_str());
}

} // namespace
