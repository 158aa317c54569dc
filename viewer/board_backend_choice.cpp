// KALVO_IO: the emulated board, the machine's ports, or nothing for a value
// that names neither.
#include "board_backend_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emu_backend.h"
#include "port_backend.h"

namespace {

// The KALVO_IO value that named no back end, for open's message.
struct UnknownChoice {
    std::string value;
};

UnknownChoice unknown_choice;

bool unknown_open(void* context, uint16_t, uint16_t)
{
    const UnknownChoice& choice = *static_cast<const UnknownChoice*>(context);
    std::fprintf(stderr,
                 "KALVO_IO: unknown back end \"%s\"; use \"emulated\" or \"ports\" (no board "
                 "is reached)\n",
                 choice.value.c_str());
    return false;
}

// Never called: the driver reaches nothing once open has failed.
uint8_t unknown_in_byte(void*, uint16_t)
{
    return 0xFF;
}

uint16_t unknown_in_word(void*, uint16_t)
{
    return 0xFFFF;
}

void unknown_out_byte(void*, uint16_t, uint8_t) {}

void unknown_out_word(void*, uint16_t, uint16_t) {}

void unknown_window_write(void*, uint16_t, uint16_t, const uint8_t*, size_t) {}

void unknown_window_read(void*, uint16_t, uint16_t, uint8_t* destination, size_t count)
{
    std::memset(destination, 0xFF, count);
}

const KalvoIo unknown_io = {&unknown_choice,   unknown_open,         nullptr,
                            unknown_in_byte,   unknown_in_word,      unknown_out_byte,
                            unknown_out_word,  unknown_window_write, unknown_window_read};

std::string ports_reach_text(uint16_t, uint16_t)
{
    return port_backend_reach_text();
}

std::string no_reach_text(uint16_t, uint16_t)
{
    return "";
}

} // namespace

BoardBackendChoice board_backend_from_environment()
{
    const char* choice = std::getenv("KALVO_IO");
    if (choice == nullptr || *choice == '\0' || std::strcmp(choice, "emulated") == 0) {
        return BoardBackendChoice{emu_backend(), emu_backend_reach_text};
    }
    if (std::strcmp(choice, "ports") == 0) {
        return BoardBackendChoice{port_backend(), ports_reach_text};
    }
    unknown_choice.value = choice;
    return BoardBackendChoice{&unknown_io, no_reach_text};
}
