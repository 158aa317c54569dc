// The whole minishow run against the emulated board.  Input: one byte that
// picks the board model, one byte that picks the zoom argument, then the
// bytes of the file whose stamp is shown.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board_state.h"
#include "emu_host.h"
#include "emu_test_hooks.h"
#include "fuzz_input.h"
#include "viewer_run.h"

namespace {

std::string file_path;

// Zoom byte: 0 gives no zoom argument; otherwise the byte as a signed
// number is the argument, with a few non-numeric spellings mixed in.
bool zoom_argument_from(uint8_t choice, std::string& argument) {
    if (choice == 0) return false;
    switch (choice) {
    case 1: argument = "abc"; break;
    case 2: argument = "65537"; break;
    case 3: argument = " +3x"; break;
    default: argument = std::to_string(static_cast<int8_t>(choice)); break;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    // Only the board model chosen by the input configures the board.
    for (const char* name : {"KALVO", "KALVO+", "KALVOSET", "KALVO_IO", "KALVO_SIM_TRACE",
                             "KALVO_SIM_DUMP", "KALVO_SIM_SNAPSHOT", "KALVO_SIM_DISPLAY"}) {
        unsetenv(name);
    }
    char folder[] = "/tmp/fuzz-minishow-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    file_path = std::string(folder) + "/input.kvf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input{data, size};
    const char* model = board_model_from(take_byte(input));
    std::string zoom;
    const bool with_zoom = zoom_argument_from(take_byte(input), zoom);
    if (!write_input_file(file_path, input.data, input.size)) std::abort();

    // A new process would start with a powered-up board and zeroed records.
    emu_setup(model, 0x220, 0xA000);
    board_state_record = BoardState{};
    c8_state_record = C8State{};

    std::string program = "minishow";
    std::string name = file_path;
    char* argv[] = {&program[0], &name[0], with_zoom ? &zoom[0] : nullptr, nullptr};
    viewer_run(with_zoom ? 3 : 2, argv);
    return 0;
}
