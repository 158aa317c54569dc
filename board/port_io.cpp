// The driver's side of the access record: the record the program gave, and
// the one that stands in when there is none or its open failed.
#include "port_io.h"

#include <cstring>

#include "board.h"

namespace {

uint8_t no_in_byte(void*, uint16_t) { return 0xFF; }

uint16_t no_in_word(void*, uint16_t) { return 0xFFFF; }

void no_out_byte(void*, uint16_t, uint8_t) {}

void no_out_word(void*, uint16_t, uint16_t) {}

void no_window_write(void*, uint16_t, uint16_t, const uint8_t*, size_t) {}

void no_window_read(void*, uint16_t, uint16_t, uint8_t* destination, size_t count) {
    std::memset(destination, 0xFF, count);
}

// Nothing behind the driver: reads all ones, writes go nowhere.
const KalvoIo no_board = {nullptr,     nullptr,     nullptr,         no_in_byte,    no_in_word,
                          no_out_byte, no_out_word, no_window_write, no_window_read};

// The record the program gave, and the one every access goes through.
const KalvoIo* given = nullptr;
const KalvoIo* active = &no_board;

} // namespace

void board_use_io(const KalvoIo* io) {
    if (given != nullptr && given != io && given->close != nullptr) {
        given->close(given->context);
    }
    given = io;
    active = io != nullptr ? io : &no_board;
}

bool port_io_open(uint16_t io_base, uint16_t segment) {
    bool opened = given != nullptr &&
                  (given->open == nullptr || given->open(given->context, io_base, segment));
    active = opened ? given : &no_board;
    return opened;
}

uint8_t port_in_byte(uint16_t port) { return active->in_byte(active->context, port); }

uint16_t port_in_word(uint16_t port) { return active->in_word(active->context, port); }

void port_out_byte(uint16_t port, uint8_t value) { active->out_byte(active->context, port, value); }

void port_out_word(uint16_t port, uint16_t value) {
    active->out_word(active->context, port, value);
}

void window_write(uint16_t segment, uint16_t offset, const uint8_t* source, size_t count) {
    active->window_write(active->context, segment, offset, source, count);
}

void window_read(uint16_t segment, uint16_t offset, uint8_t* destination, size_t count) {
    active->window_read(active->context, segment, offset, destination, count);
}
