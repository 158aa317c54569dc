// What the real-port back end (port_backend.cpp) needs from the machine: the
// privilege call, the port instructions and the file through which physical
// memory is mapped.  The programs link port_machine.cpp; the tests link a
// stand-in that never touches the machine.
#pragma once

#include <cstdint>

// False where the build has no port instructions (not x86).
bool machine_has_ports();
// Grants (on) or gives up (off) access to `count` ports from `first`;
// 0, or the errno of the refusal.
int machine_port_access(uint32_t first, uint32_t count, bool on);
uint8_t machine_in_byte(uint16_t port);
uint16_t machine_in_word(uint16_t port);
void machine_out_byte(uint16_t port, uint8_t value);
void machine_out_word(uint16_t port, uint16_t value);
// The file that maps physical memory.
const char* machine_memory_path();
