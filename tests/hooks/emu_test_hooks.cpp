/*
 * Prepares the single board held by emu_host() and passes port and window accesses on to it. The
 * trace and status hooks configure an unconfigured board from the environment before changing it,
 * while the access functions go straight to the host. Everything here shares that one board, so a
 * setup or a script stays in effect for later calls.
 */
#include "emu_test_hooks.h"

#include "emu_host.h"

bool emu_setup(const char* model, uint16_t io_base, uint16_t segment) {
    int16_t parsed = emu_model_none;
    bool plus = false;
    bool known = emu_parse_model(model, &parsed, &plus);
    EmuHost& host = emu_host();
    if (!emu_device_allocate_frame(host.device)) {
        known = false;
    }
    // A failed frame allocation takes the same path as an unknown name: the reset below still
    // runs, with no model, so the board of an earlier setup does not stay in place.
    if (!known) {
        parsed = emu_model_none;
        plus = false;
    }
    // The trace sinks stay; before any configuration there is no trace file.
    if (!host.configured) {
        emu_trace_reset(host.trace);
    }
    emu_device_reset(host.device, parsed, plus, io_base, segment);
    host.configured = true;
    return known;
}

namespace {

// The process's board, configured from the environment as a first access
// would.
EmuHost& configured_host() {
    if (!emu_host().configured) {
        emu_configure_from_environment();
    }
    return emu_host();
}

} // namespace

void emu_trace_to_string(std::string* sink) { configured_host().trace.sink = sink; }

void emu_script_status(const uint8_t* values, size_t count) {
    EmuDevice& device = configured_host().device;
    device.status_script.assign(values, values + count);
    // Start at the first new byte; an index left by an earlier script would skip the beginning of
    // this one.
    device.status_script_next = 0;
}

uint8_t emu_in_byte(uint16_t port) { return emu_host_in_byte(emu_host(), port); }

uint16_t emu_in_word(uint16_t port) { return emu_host_in_word(emu_host(), port); }

void emu_out_byte(uint16_t port, uint8_t value) { emu_host_out_byte(emu_host(), port, value); }

void emu_out_word(uint16_t port, uint16_t value) { emu_host_out_word(emu_host(), port, value); }

void emu_window_write(uint16_t segment, uint16_t offset, const uint8_t* source, size_t count) {
    emu_host_window_write(emu_host(), segment, offset, source, count);
}

void emu_window_read(uint16_t segment, uint16_t offset, uint8_t* destination, size_t count) {
    emu_host_window_read(emu_host(), segment, offset, destination, count);
}
