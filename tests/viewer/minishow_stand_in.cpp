// minishow linked with the stand-in machine of tests/hooks in place of the
// real one, so that a test can run it with KALVO_IO=ports.  When
// MINISHOW_STAND_IN_MEMORY names a file of 1 MB standing in for physical
// memory, the stand-in grants the privilege call and a 32-bit board record
// without a frame buffer answers the port instructions at 0x220 (the
// default port).  After the run one line on standard error says whether the
// emulated board's frame buffer was ever allocated.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "emu_host.h"
#include "fake_port_machine.h"
#include "program_start.h"
#include "viewer_run.h"

int main(int argc, char** argv) {
    ProgramStart start;
    if (!program_start(start)) return 1;
    program_signals(BrokenPipe::is_a_write_error);
    std::unique_ptr<EmuDevice> device(new EmuDevice());
    emu_device_reset(*device, 32, false, 0x220, 0xA000);
    const char* memory = std::getenv("MINISHOW_STAND_IN_MEMORY");
    if (memory != nullptr) {
        fake_machine().grant_ports = true;
        fake_machine().memory_path = memory;
        fake_machine().device = device.get();
    }
    const int status = viewer_run(argc, argv, start, nullptr);
    std::fprintf(stderr, "emulated frame buffer: %s\n",
                 emu_host().device.frame != nullptr ? "allocated" : "never allocated");
    return status;
}
