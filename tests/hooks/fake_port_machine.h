// A stand-in for the machine behind the real-port back end (port_machine.h),
// linked into every test program in place of the real one: the privilege
// call grants or refuses as a test says, the port instructions are counted
// and answered by an emulated device record, and a test names the file
// that stands in for /dev/mem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emu_device.h"

struct FakeMachine {
    bool grant_ports;         // the privilege call succeeds; else it fails with EPERM
    bool without_ports;       // a build without port instructions
    EmuDevice* device;        // answers the port instructions; null: reads all ones
    std::string memory_path;  // stands in for /dev/mem; empty: a path that does not exist
    size_t port_instructions; // in and out instructions run
    std::vector<std::pair<uint32_t, uint32_t>> granted;  // (first, count) of every grant
    std::vector<std::pair<uint32_t, uint32_t>> given_up; // (first, count) of every release
};

// The machine the test program's real-port back end (port_backend.cpp) sees.
FakeMachine& fake_machine();
// Refusing ports, no device, no memory file, nothing counted.
void reset_fake_machine();

// Creates `path` as 1 MB of zeros, the real-mode address space, to stand in
// for /dev/mem; false when it cannot.
bool make_memory_file(const std::string& path);
