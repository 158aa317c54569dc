// Port and memory-window access, backed by the emulated board.
#include "port_io.h"

#include "emulator.h"

uint8_t port_in_byte(uint16_t port)
{
    return emu_in_byte(port);
}

uint16_t port_in_word(uint16_t port)
{
    return emu_in_word(port);
}

void port_out_byte(uint16_t port, uint8_t value)
{
    emu_out_byte(port, value);
}

void port_out_word(uint16_t port, uint16_t value)
{
    emu_out_word(port, value);
}

void window_write(uint16_t segment, uint16_t offset, const uint8_t* source, size_t count)
{
    emu_window_write(segment, offset, source, count);
}

void window_read(uint16_t segment, uint16_t offset, uint8_t* destination, size_t count)
{
    emu_window_read(segment, offset, destination, count);
}
