// KALVO_IO: the emulated board, the machine's ports, or nothing for a value
// that names neither.
#include "board_backend_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emu_backend.h"
#include "port_backend.h"

namespace {

// Takes both arguments just to fit the reach_text pointer; the ports text does not depend on them.
std::string ports_reach_text(uint16_t, uint16_t) { return port_backend_reach_text(); }

std::string no_reach_text(uint16_t, uint16_t) { return ""; }

} // namespace

BoardBackendChoice board_backend_from_environment() {
    const char* choice = std::getenv("KALVO_IO");
    // Null is tested first, because reading the first character of a null pointer or comparing it
    // would be undefined.
    if (choice == nullptr || *choice == '\0' || std::strcmp(choice, "emulated") == 0) {
        return BoardBackendChoice{emu_backend(), emu_backend_reach_text, emu_backend_hold_outputs,
                                  emu_backend_file_shown};
    }
    if (std::strcmp(choice, "ports") == 0) {
        return BoardBackendChoice{port_backend(), ports_reach_text, nullptr, nullptr};
    }
    std::fprintf(stderr,
                 "minishow: KALVO_IO: unknown back end \"%s\"; use \"emulated\" or \"ports\" (no board "
                 "is reached)\n",
                 choice);
    // reach_text is set here too, so it can be called without a null test whichever back end was
    // chosen, unlike the two output hooks.
    return BoardBackendChoice{nullptr, no_reach_text, nullptr, nullptr};
}
