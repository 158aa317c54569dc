// minishow with KALVO_IO=ports, built with the stand-in machine
// (minishow_stand_in.cpp), never allocates the emulated board's frame
// buffer: neither when the ports are refused nor when a whole stamp is
// drawn through them; without KALVO_IO the same program allocates it.
#include <gtest/gtest.h>

#include <string>

#include "fake_port_machine.h"
#include "run_program.h"

namespace {

const char banner[] = "minishow 1.0: KVF postage stamp viewer\n";

TEST(MinishowStandIn, WithKalvoIoPortsTheEmulatedFrameBufferIsNeverAllocated) {
    const std::string folder = make_temp_dir();
    const std::string memory = folder + "/mem";
    ASSERT_TRUE(make_memory_file(memory));
    const std::string sample = std::string(SAMPLES_DIR) + "/extended.kvf";
    struct Case {
        const char* what;
        const char* kalvo_io; // null: unset
        bool memory;          // the stand-in grants the ports and maps the file
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"ports refused", "ports", false,
         std::string(banner) + "Minishow: Unable to find or initialize KALVO\n",
         "minishow: KALVO_IO=ports: cannot open /nonexistent/fake-dev-mem (No such file or directory); "
         "this system gives no access to physical memory\n"
         "emulated frame buffer: never allocated\n"},
        {"stamp drawn through the ports", "ports", true,
         std::string(banner) + "Image File: " + sample + "\n",
         "emulated frame buffer: never allocated\n"},
        {"the emulated board, for comparison", nullptr, false,
         std::string(banner) + "Image File: " + sample + "\n",
         "emulated frame buffer: allocated\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(make_memory_file(memory));
        RunOptions options;
        options.environment = {{"KALVOSET", "T32"}};
        if (c.kalvo_io != nullptr) options.environment.push_back({"KALVO_IO", c.kalvo_io});
        if (c.memory) options.environment.push_back({"MINISHOW_STAND_IN_MEMORY", memory});
        RunResult result = run_program(MINISHOW_STAND_IN_PATH, {sample}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        // Through the ports the stamp lands in the file's window at 0xA0000.
        const std::string bytes = read_text_file(memory);
        const size_t first = bytes.find_first_not_of('\0');
        if (c.memory) {
            EXPECT_GE(first, 0xA0000u);
            EXPECT_LT(bytes.find_last_not_of('\0'), 0xA8000u);
        } else {
            EXPECT_EQ(first, std::string::npos);
        }
    }
    remove_tree(folder);
}

} // namespace
