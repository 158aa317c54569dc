/*
 * Implements the machine_* port functions on one shared record that tests fill in and inspect.
 * Port accesses are counted and then passed to the attached device, while privilege calls are
 * logged as granted or given up. Because the record outlives each test, reset_fake_machine() must
 * run before a test that relies on clean counts and lists.
 */
#include "fake_port_machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "port_machine.h"

namespace {

FakeMachine machine;

} // namespace

FakeMachine& fake_machine() { return machine; }

void reset_fake_machine() {
    machine.grant_ports = false;
    machine.without_ports = false;
    machine.device = nullptr;
    machine.memory_path.clear();
    machine.port_instructions = 0;
    machine.granted.clear();
    machine.given_up.clear();
}

bool make_memory_file(const std::string& path) {
    constexpr off_t real_mode_bytes = 0x100000;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // O_TRUNC has emptied the file, so growing it here makes every byte read as zero, even when
    // the path existed before.
    bool sized = ftruncate(fd, real_mode_bytes) == 0;
    ::close(fd);
    return sized;
}

bool machine_has_ports() { return !machine.without_ports; }

int machine_port_access(uint32_t first, uint32_t count, bool on) {
    // A release is logged and succeeds even when grant_ports is false; a refused request is not
    // logged at all.
    if (!on) {
        machine.given_up.emplace_back(first, count);
        return 0;
    }
    if (!machine.grant_ports) {
        return EPERM;
    }
    machine.granted.emplace_back(first, count);
    return 0;
}

uint8_t machine_in_byte(uint16_t port) {
    ++machine.port_instructions;
    return machine.device == nullptr ? 0xFF
                                     : static_cast<uint8_t>(emu_device_read(*machine.device, port));
}

uint16_t machine_in_word(uint16_t port) {
    ++machine.port_instructions;
    return machine.device == nullptr ? 0xFFFF : emu_device_read(*machine.device, port);
}

void machine_out_byte(uint16_t port, uint8_t value) {
    ++machine.port_instructions;
    if (machine.device != nullptr) emu_device_write(*machine.device, port, value, false);
}

void machine_out_word(uint16_t port, uint16_t value) {
    ++machine.port_instructions;
    if (machine.device != nullptr) emu_device_write(*machine.device, port, value, true);
}

const char* machine_memory_path() {
    // The returned pointer belongs to memory_path, so changing that string can invalidate it.
    return machine.memory_path.empty() ? "/nonexistent/fake-dev-mem" : machine.memory_path.c_str();
}
