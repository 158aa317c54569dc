// Whole minishow runs with KALVO_IO=ports against the stand-in machine: a
// refused privilege call gives its one line and the no-board message
// without a port instruction; with the ports answered by an emulated device
// and a file standing in for /dev/mem, the stamp's bytes land in that file
// at segment x 16 + offset, exactly where the emulated board keeps them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "emu_backend.h"
#include "emu_host.h"
#include "emu_test_hooks.h"
#include "fake_port_machine.h"
#include "kvf_builder.h"
#include "run_program.h"
#include "viewer_run.h"

namespace {

struct ViewerPortsRun : ::testing::Test {
    std::string folder;
    std::string memory_file;
    std::string stamp_file;

    void SetUp() override {
        folder = make_temp_dir();
        memory_file = folder + "/mem";
        ASSERT_TRUE(make_memory_file(memory_file));
        // Two rows of two 24-bit pixels.
        KvfFixture fixture = extended_fixture();
        fixture.stamp = KvfFixtureStamp{
            2, 2, {0x00, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0x00, 0x08, 0x10, 0x18}};
        stamp_file = folder + "/colour.kvf";
        write_kvf(stamp_file, fixture);
        reset_fake_machine();
        unsetenv("KALVO+");
        setenv("KALVO", "25", 1);     // ports at 0x280, window at 0xC000
        setenv("KALVOSET", "T32", 1); // detection would read the memory file
    }
    void TearDown() override {
        for (const char* name : {"KALVO_IO", "KALVO", "KALVOSET"}) unsetenv(name);
        board_use_io(emu_backend()); // gives the ports up
        reset_fake_machine();
        remove_tree(folder);
    }
    // A whole run in this process, as a new process starts it; returns
    // standard output and puts standard error in *errors.
    std::string run(std::string* errors) {
        board_state_record = BoardState{};
        c8_state_record = C8State{};
        std::string program = "minishow";
        std::string name = stamp_file;
        std::string zoom = "2";
        char* argv[] = {&program[0], &name[0], &zoom[0], nullptr};
        testing::internal::CaptureStderr();
        std::string out = capture_stdout([&] { viewer_run(3, argv); });
        *errors = testing::internal::GetCapturedStderr();
        return out;
    }
};

TEST_F(ViewerPortsRun, WithoutABoardOneLineSaysWhyAndARefusalRunsNoPortInstruction) {
    const struct {
        const char* what;
        bool grant;
        bool device; // an emulated device answers the port instructions
        const char* err;
    } cases[] = {
        {"privilege refused", false, true,
         "minishow: KALVO_IO=ports: no access to the board's ports at 0x280 (Operation not permitted); run "
         "as root or with CAP_SYS_RAWIO\n"},
        // Every read is all ones: no retrace is ever seen.
        {"nothing answers", true, false,
         "minishow: no board answered at port 0x280, window segment 0xC000 (from KALVO); the "
         "machine's own ports and memory were tried (KALVO_IO=ports)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_fake_machine();
        std::unique_ptr<EmuDevice> device(new EmuDevice());
        emu_device_reset(*device, 32, false, 0x280, 0xC000);
        fake_machine().grant_ports = c.grant;
        fake_machine().device = c.device ? device.get() : nullptr;
        fake_machine().memory_path = memory_file;
        setenv("KALVO_IO", "ports", 1);
        std::string errors;
        std::string out = run(&errors);
        EXPECT_EQ(out, "minishow 1.0: KVF postage stamp viewer\n"
                       "Minishow: Unable to find or initialize KALVO\n");
        EXPECT_EQ(errors, c.err);
        if (c.grant) continue;
        EXPECT_EQ(fake_machine().port_instructions, 0u);
        EXPECT_EQ(device->control, 0);
        std::string memory = read_text_file(memory_file);
        EXPECT_EQ(memory.find_first_not_of('\0'), std::string::npos);
    }
}

TEST_F(ViewerPortsRun, GrantedPortsAndMemoryFileGetWhatTheEmulatedBoardGets) {
    // The reference: the same run on the emulated board at the same addresses.
    unsetenv("KALVO_IO");
    ASSERT_TRUE(emu_setup("32", 0x280, 0xC000));
    std::string errors;
    std::string emulated_out = run(&errors);
    ASSERT_EQ(errors, "");
    const EmuDevice& emulated = emu_device();

    std::unique_ptr<EmuDevice> device(new EmuDevice());
    emu_device_reset(*device, 32, false, 0x280, 0xC000);
    fake_machine().grant_ports = true;
    fake_machine().device = device.get();
    fake_machine().memory_path = memory_file;
    setenv("KALVO_IO", "ports", 1);
    std::string out = run(&errors);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(out, emulated_out);
    EXPECT_EQ(out, "minishow 1.0: KVF postage stamp viewer\nImage File: " + stamp_file + "\n");
    EXPECT_GT(fake_machine().port_instructions, 100u);

    // The stamp's rows as the file holds them, bottom row first, in frame
    // rows 0 and 1: 4 bytes a pixel, rows 2048 bytes apart.
    std::string memory = read_text_file(memory_file);
    const uint8_t bottom[8] = {0x00, 0x00, 0xF8, 0x00, 0x00, 0xF8, 0x00, 0x00};
    const uint8_t top[8] = {0xF8, 0x00, 0x00, 0x00, 0x08, 0x10, 0x18, 0x00};
    EXPECT_EQ(std::memcmp(memory.data() + 0xC0000, bottom, 8), 0);
    EXPECT_EQ(std::memcmp(memory.data() + 0xC0000 + 2048, top, 8), 0);
    // The window holds what bank 0 of the emulated board holds, and nothing
    // outside it was written.
    EXPECT_EQ(std::memcmp(memory.data() + 0xC0000, emulated.frame.get(), emu_bank_bytes), 0);
    EXPECT_GE(memory.find_first_not_of('\0'), 0xC0000u);
    EXPECT_LT(memory.find_last_not_of('\0'), 0xC8000u);

    // Every port write reached the device as it reached the emulated board.
    EXPECT_EQ(std::memcmp(device->regs, emulated.regs, sizeof device->regs), 0);
    EXPECT_EQ(device->control, emulated.control);
    EXPECT_EQ(device->port400, emulated.port400);
    EXPECT_EQ(device->port402, emulated.port402);
    EXPECT_EQ(device->port403, emulated.port403);
    EXPECT_EQ(device->write_mask, emulated.write_mask);
    EXPECT_EQ(device->bank, emulated.bank);
}

} // namespace
