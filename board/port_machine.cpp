// The machine itself: the I/O privilege call and the x86 port instructions.
// Only the programs link this file.
#include "port_machine.h"

#include <cerrno>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>

bool machine_has_ports() { return true; }

int machine_port_access(uint32_t first, uint32_t count, bool on) {
    // ioperm reports failure as -1 with the cause in errno; callers get that cause directly, so 0
    // can only mean success.
    return ioperm(first, count, on ? 1 : 0) == 0 ? 0 : errno;
}

uint8_t machine_in_byte(uint16_t port) {
    uint8_t value;
    // On Linux the instruction faults unless access to the port was granted first through
    // machine_port_access. `volatile` keeps the read even when its value is unused, since reading
    // a port can itself change the device.
    __asm__ __volatile__("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

uint16_t machine_in_word(uint16_t port) {
    uint16_t value;
    __asm__ __volatile__("inw %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void machine_out_byte(uint16_t port, uint8_t value) {
    __asm__ __volatile__("outb %0, %1" : : "a"(value), "Nd"(port));
}

void machine_out_word(uint16_t port, uint16_t value) {
    __asm__ __volatile__("outw %0, %1" : : "a"(value), "Nd"(port));
}

#else

bool machine_has_ports() { return false; }

// ENOSYS keeps to the same contract as the x86 branch: any nonzero value is a refusal.
int machine_port_access(uint32_t, uint32_t, bool) { return ENOSYS; }

uint8_t machine_in_byte(uint16_t) { return 0xFF; }

uint16_t machine_in_word(uint16_t) { return 0xFFFF; }

void machine_out_byte(uint16_t, uint8_t) {}

void machine_out_word(uint16_t, uint16_t) {}

#endif

const char* machine_memory_path() { return "/dev/mem"; }
