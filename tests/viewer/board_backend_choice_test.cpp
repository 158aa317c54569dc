// minishow's choice of back end by KALVO_IO: unset, empty and "emulated"
// give the driver the emulated board, "ports" the real-port back end, and
// any other value no record, after one line that names the value: the
// driver then reaches nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "board.h"
#include "port_io.h"
#include "board_backend_choice.h"
#include "emu_backend.h"
#include "emu_host.h"
#include "emu_test_hooks.h"
#include "fake_port_machine.h"
#include "port_backend.h"

namespace {

struct BoardBackendChoiceTest : ::testing::Test {
    void SetUp() override {
        reset_fake_machine();
        ASSERT_TRUE(emu_setup("16", 0x220, 0xA000));
    }
    void TearDown() override {
        unsetenv("KALVO_IO");
        board_use_io(emu_backend());
        reset_fake_machine();
    }
};

TEST_F(BoardBackendChoiceTest, KalvoIoNamesTheRecordAndAnUnknownValueReachesNothing) {
    struct Case {
        const char* value; // KALVO_IO; null: unset
        const KalvoIo* io; // the record chosen
        const char* error; // what the choice and the open write on standard error
        bool emulated;     // the accesses reach the emulated board
    };
    const Case cases[] = {
        {nullptr, emu_backend(), "", true},
        {"", emu_backend(), "", true},
        {"emulated", emu_backend(), "", true},
        // The stand-in machine refuses the privilege call.
        {"ports", port_backend(), nullptr, false},
        {"port", nullptr,
         "minishow: KALVO_IO: unknown back end \"port\"; use \"emulated\" or \"ports\" (no board is "
         "reached)\n",
         false},
        {"EMULATED", nullptr,
         "minishow: KALVO_IO: unknown back end \"EMULATED\"; use \"emulated\" or \"ports\" (no board is "
         "reached)\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        if (c.value != nullptr) {
            setenv("KALVO_IO", c.value, 1);
        } else {
            unsetenv("KALVO_IO");
        }
        ASSERT_TRUE(emu_setup("16", 0x220, 0xA000));
        testing::internal::CaptureStderr();
        const BoardBackendChoice choice = board_backend_from_environment();
        EXPECT_EQ(choice.io, c.io);
        board_use_io(choice.io);
        const bool opened = port_io_open(0x220, 0xA000);
        const std::string error = testing::internal::GetCapturedStderr();
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(opened, c.emulated);

        port_out_byte(0x220 + 0x802, 9);
        EXPECT_EQ(emu_device().bank, c.emulated ? 9 : 0);
        EXPECT_EQ(port_in_byte(0x220 + 0xC00) == 0xFF, !c.emulated);
        EXPECT_EQ(fake_machine().port_instructions, 0u);
        // Where the accesses went, for the no-board message: nowhere when
        // open failed and named its cause.
        EXPECT_EQ(choice.reach_text(0x220, 0xA000).empty(), !c.emulated);
    }
}

} // namespace
