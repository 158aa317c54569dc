// The real-port back end behind the driver, through the stand-in machine: a
// refused or impossible real access says why in one line and then answers
// all ones without running a port instruction, and granted access asks for
// exactly the board's four port blocks and maps the window from the memory
// file at segment x 16.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "emu_backend.h"
#include "emu_host.h"
#include "fake_port_machine.h"
#include "port_backend.h"
#include "port_io.h"
#include "run_program.h"

namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

struct PortIoTest : ::testing::Test {
    std::string folder;
    std::string memory_file;
    std::unique_ptr<EmuDevice> device{new EmuDevice()};

    void SetUp() override {
        folder = make_temp_dir();
        memory_file = folder + "/mem";
        ASSERT_TRUE(make_memory_file(memory_file));
        reset_fake_machine();
        emu_device_reset(*device, 16, false, 0x220, 0xA000);
    }
    void TearDown() override {
        board_use_io(emu_backend()); // back to the emulated board
        reset_fake_machine();
        remove_tree(folder);
    }
    // Gives the driver the real ports, opens them and returns what went to
    // standard error.
    std::string open(uint16_t io_base, uint16_t segment) {
        board_use_io(port_backend());
        testing::internal::CaptureStderr();
        port_io_open(io_base, segment);
        return testing::internal::GetCapturedStderr();
    }
    uint8_t memory_byte(size_t address) {
        std::string bytes = read_text_file(memory_file);
        return static_cast<uint8_t>(bytes.at(address));
    }
};

// After a failed open: reads all ones, writes nowhere, no port instruction.
void expect_no_access(const std::string& memory_file, uint16_t io_base, uint16_t segment) {
    EXPECT_EQ(port_in_byte(static_cast<uint16_t>(io_base + 0xC00)), 0xFF);
    EXPECT_EQ(port_in_word(static_cast<uint16_t>(io_base + 0xC02)), 0xFFFF);
    port_out_byte(static_cast<uint16_t>(io_base + 0x802), 3);
    port_out_word(static_cast<uint16_t>(io_base + 0xC00), 0x0001);
    const uint8_t bytes[2] = {0x12, 0x34};
    window_write(segment, 0, bytes, 2);
    uint8_t back[2] = {0, 0};
    window_read(segment, 0, back, 2);
    EXPECT_EQ(back[0], 0xFF);
    EXPECT_EQ(back[1], 0xFF);
    EXPECT_EQ(fake_machine().port_instructions, 0u);
    std::string memory = read_text_file(memory_file);
    EXPECT_EQ(memory.find_first_not_of('\0'), std::string::npos);
}

TEST_F(PortIoTest, WithoutAccessOneLineNamesTheCauseAndNoPortInstructionRuns) {
    struct Case {
        const char* what;
        uint16_t segment;
        bool memory;         // the memory file exists
        bool grant;          // the privilege call succeeds
        bool without_ports;  // a build without port instructions
        const char* message; // the line on standard error
    };
    const Case cases[] = {
        {"no port instructions", 0xA000, true, true, true,
         "minishow: KALVO_IO=ports: this build has no port access (it needs x86 Linux); unset KALVO_IO "
         "for the emulated board\n"},
        {"segment 0 from KALVO=22", 0x0000, true, true, false,
         "minishow: KALVO_IO=ports: the window segment 0x0000 lies below 0xA000, in the machine's RAM; "
         "set KALVO to the board's segment (0xA000 to 0xF800)\n"},
        {"segment just below the video area", 0x9FFF, true, true, false,
         "minishow: KALVO_IO=ports: the window segment 0x9FFF lies below 0xA000, in the machine's RAM; "
         "set KALVO to the board's segment (0xA000 to 0xF800)\n"},
        {"window past 0xFFFFF", 0xF801, true, true, false,
         "minishow: KALVO_IO=ports: the window at segment 0xF801 reaches past 0xFFFFF; set KALVO to the "
         "board's segment (0xA000 to 0xF800)\n"},
        {"no memory file", 0xA000, false, true, false,
         "minishow: KALVO_IO=ports: cannot open /nonexistent/fake-dev-mem (No such file or directory); "
         "this system gives no access to physical memory\n"},
        {"memory file not writable", 0xA000, true, true, false, nullptr},
        {"privilege refused", 0xA000, true, false, false,
         "minishow: KALVO_IO=ports: no access to the board's ports at 0x220 (Operation not permitted); "
         "run as root or with CAP_SYS_RAWIO\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_fake_machine();
        fake_machine().grant_ports = c.grant;
        fake_machine().without_ports = c.without_ports;
        fake_machine().device = device.get();
        if (c.memory) fake_machine().memory_path = memory_file;
        std::string message = c.message != nullptr ? c.message : "";
        if (c.message == nullptr) {
            // As an unprivileged user sees /dev/mem.
            ASSERT_EQ(chmod(memory_file.c_str(), 0400), 0);
            if (access(memory_file.c_str(), W_OK) == 0) {
                ASSERT_EQ(chmod(memory_file.c_str(), 0600), 0);
                continue; // root may write any file
            }
            message = "minishow: KALVO_IO=ports: cannot open " + memory_file +
                      " (Permission denied); run as root or with CAP_SYS_RAWIO\n";
        }
        EXPECT_EQ(open(0x220, c.segment), message);
        expect_no_access(memory_file, 0x220, c.segment);
        EXPECT_TRUE(fake_machine().granted.empty());
    }
}

TEST_F(PortIoTest, AMemoryFileThatCannotBeMappedIsNamedWithTheWindowAndNoPortIsAskedFor) {
    // A FIFO opens for reading and writing but refuses mmap, as a device
    // without a mapping does.
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fake_machine().grant_ports = true;
    fake_machine().device = device.get();
    fake_machine().memory_path = fifo;
    EXPECT_EQ(open(0x280, 0xD000),
              "minishow: KALVO_IO=ports: cannot map 0xD0000 to 0xD7FFF of " + fifo +
                  " (No such device); the kernel must allow access to the board's memory\n");
    expect_no_access(memory_file, 0x280, 0xD000);
    EXPECT_TRUE(fake_machine().granted.empty());
}

TEST_F(PortIoTest, GrantedAccessAsksForTheFourPortBlocksAndReachesTheBoardThroughThem) {
    fake_machine().grant_ports = true;
    fake_machine().device = device.get();
    fake_machine().memory_path = memory_file;
    emu_device_reset(*device, 16, true, 0x280, 0xD000);
    ASSERT_EQ(open(0x280, 0xD000), "");
    EXPECT_EQ(fake_machine().granted, (Ranges{{0x280, 4}, {0x680, 4}, {0xA80, 4}, {0xE80, 4}}));

    port_out_byte(0x280 + 0x801, 0x5A);
    EXPECT_EQ(port_in_byte(0x280 + 0x801), 0x5A);
    port_out_word(0x280 + 0xC00, 0x0441);
    EXPECT_EQ(device->control, 0x0441);
    EXPECT_EQ(fake_machine().port_instructions, 3u);
    // Ports outside the board's blocks are never touched.
    EXPECT_EQ(port_in_byte(0x280 + 0x404), 0xFF);
    port_out_byte(0x220 + 0x801, 1);
    EXPECT_EQ(fake_machine().port_instructions, 3u);

    // The window is the memory file at 0xD0000; only its 32 KB answer.
    const uint8_t bytes[3] = {0xAB, 0xCD, 0xEF};
    window_write(0xD000, 0x7FFE, bytes, 3);
    window_write(0xA000, 0, bytes, 3);
    EXPECT_EQ(memory_byte(0xD7FFE), 0xAB);
    EXPECT_EQ(memory_byte(0xD7FFF), 0xCD);
    EXPECT_EQ(memory_byte(0xD8000), 0x00);
    EXPECT_EQ(memory_byte(0xA0000), 0x00);
    uint8_t back[3] = {0, 0, 0};
    window_read(0xD000, 0x7FFE, back, 3);
    EXPECT_EQ(back[0], 0xAB);
    EXPECT_EQ(back[1], 0xCD);
    EXPECT_EQ(back[2], 0xFF);

    // The next back end given to the driver gives the ports up again.
    board_use_io(emu_backend());
    EXPECT_EQ(fake_machine().given_up, (Ranges{{0x280, 4}, {0x680, 4}, {0xA80, 4}, {0xE80, 4}}));
}

TEST_F(PortIoTest, PortBlocksWrapAtTheTopOfThePortSpaceAndTheWindowNeedNotStartOnAPage) {
    fake_machine().grant_ports = true;
    fake_machine().memory_path = memory_file;
    ASSERT_EQ(open(0xFFFE, 0xF800), "");
    EXPECT_EQ(fake_machine().granted,
              (Ranges{{0xFFFE, 2}, {0, 2}, {0x03FE, 4}, {0x07FE, 4}, {0x0BFE, 4}}));

    ASSERT_EQ(open(0x220, 0xA010), "");
    const uint8_t byte = 0x77;
    window_write(0xA010, 0, &byte, 1);
    EXPECT_EQ(memory_byte(0xA0100), 0x77);
    EXPECT_EQ(memory_byte(0xA0000), 0x00);
}

} // namespace
