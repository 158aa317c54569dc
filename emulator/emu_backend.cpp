// The emulated board behind the driver's access record.
#include "emu_backend.h"

#include <cstdio>

#include "emu_host.h"

namespace {

// The board learns its place from KALVO_SIM_PORT and KALVO_SIM_SEGMENT, not
// from the driver: open only says it is there.
bool emulated_open(void*, uint16_t, uint16_t) { return true; }

// The context is the board's host.
inline EmuHost& host_of(void* context) { return *static_cast<EmuHost*>(context); }

uint8_t emulated_in_byte(void* context, uint16_t port) {
    return emu_host_in_byte(host_of(context), port);
}

uint16_t emulated_in_word(void* context, uint16_t port) {
    return emu_host_in_word(host_of(context), port);
}

void emulated_out_byte(void* context, uint16_t port, uint8_t value) {
    emu_host_out_byte(host_of(context), port, value);
}

void emulated_out_word(void* context, uint16_t port, uint16_t value) {
    emu_host_out_word(host_of(context), port, value);
}

// The arguments name a place in the window only; which bank of the frame buffer lies behind it is
// the board's own state, set by an earlier write to the bank port.
void emulated_window_write(void* context, uint16_t segment, uint16_t offset,
                           const uint8_t* source, size_t count) {
    emu_host_window_write(host_of(context), segment, offset, source, count);
}

void emulated_window_read(void* context, uint16_t segment, uint16_t offset, uint8_t* destination,
                          size_t count) {
    emu_host_window_read(host_of(context), segment, offset, destination, count);
}

// The initialisers are positional and must keep KalvoIo's member order. The first is the context,
// the pointer that host_of casts back to EmuHost in the access functions.
const KalvoIo emulated_io = {&emu_host(),       emulated_open,         nullptr,
                             emulated_in_byte,  emulated_in_word,      emulated_out_byte,
                             emulated_out_word, emulated_window_write, emulated_window_read};

} // namespace

const KalvoIo* emu_backend() { return &emulated_io; }

// The context must be the one from emu_backend's record, since host_of casts it without a check.
void emu_backend_hold_outputs(void* context) { emu_host_hold_outputs(host_of(context)); }

void emu_backend_file_shown(void* context, const struct stat* file) {
    emu_host_file_shown(host_of(context), file);
}

std::string emu_backend_reach_text(uint16_t io_base, uint16_t segment) {
    const EmuDevice& board = emu_device();
    // A host not yet configured gets the same answer as a board of no model, so ask only after the
    // driver has tried the board.
    if (!emu_host().configured || board.model == emu_model_none) {
        return "no board is emulated (KALVO_SIM)";
    }
    if (board.io_base == io_base && board.segment == segment) {
        return "the emulated board is there but did not answer";
    }
    // Only the variables whose value differs are named.
    char port[32] = "";
    char window[32] = "";
    // With the board at port 0x300 and the driver asking for 0x310 at the same segment, port
    // becomes KALVO_SIM_PORT=310 while window and the joining word stay empty.
    if (board.io_base != io_base) {
        std::snprintf(port, sizeof port, "KALVO_SIM_PORT=%X", io_base);
    }
    if (board.segment != segment) {
        std::snprintf(window, sizeof window, "KALVO_SIM_SEGMENT=%04X", segment);
    }
    const char* both = *port != '\0' && *window != '\0' ? " and " : "";
    // The longest message, with both variables at four hex digits, is 128 characters, so it is
    // never cut.
    char text[256];
    std::snprintf(text, sizeof text,
                  "the emulated board is at port 0x%X, window segment 0x%04X: set %s%s%s to "
                  "move it there",
                  board.io_base, board.segment, port, both, window);
    return text;
}
