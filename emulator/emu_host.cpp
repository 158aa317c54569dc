// The host of the emulated board: the environment, the process's one board
// and its trace, the access layer's entry points and the exit handling.
#include "emu_host.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emu_monitor.h"
#include "emu_output_files.h"

namespace {

// The process's one board: process-wide because the fatal signals' handler
// flushes its trace and the exit handler writes its dump and snapshot; the
// driver reaches it through the back end's context.
EmuHost host;

// Pairs an accepted spelling with its model value. The "+" is parsed apart from the name, so the
// table needs no second row per model.
struct EmuModelName {
    const char* name;
    int16_t model;
};

// KALVO_SIM values, without the optional "+" of the plus model.
const EmuModelName model_names[] = {
    {"8", 8}, {"c8", emu_model_c8}, {"16", 16}, {"24", 24}, {"32", 32}, {"none", emu_model_none},
};

const char default_model[] = "32";
constexpr uint16_t default_port = 0x220;
constexpr uint16_t default_segment = 0xA000;

// Parses a 16-bit hexadecimal number, with or without "0x".
bool parse_hex16(const char* text, uint16_t* value) {
    // At this point only text[0] is known to exist; text[1] is read only after a '0' has been
    // seen, so at worst it is the terminator.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
    }
    // Refuses empty text and a bare "0x", which the loop below would otherwise accept as 0.
    if (*text == '\0') {
        return false;
    }
    uint32_t result = 0;
    // Builds the value digit by digit: "1A0" gives 1, then 26, then 416.
    for (; *text != '\0'; ++text) {
        char c = *text;
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        result = result * 16 + digit;
        // Checked after each digit, so result enters the next round at no more than 0xFFFF and the
        // multiplication cannot overflow 32 bits. "10000" is refused at its fifth digit, while
        // leading zeros do no harm. On failure *value keeps what it had, so the caller's default
        // survives.
        if (result > 0xFFFF) {
            return false;
        }
    }
    *value = static_cast<uint16_t>(result);
    return true;
}

// A variable that is set and not empty.
const char* variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Registered with atexit by the first configuration, so it runs on a normal exit and not when a
// signal kills the process.
void at_exit() {
    // The release must come before the close: closing releases a held trace as if no file were
    // shown, which would skip the comparison with host.shown.
    emu_trace_release(host.trace, host.shown);
    emu_trace_close_file(host.trace);
    const char* dump_path = variable("KALVO_SIM_DUMP");
    if (dump_path != nullptr) {
        // Without a frame buffer the count is 0, so the null pointer is never read and the dump
        // comes out empty.
        emu_write_dump(dump_path, reinterpret_cast<const char*>(host.device.frame.get()),
                       host.device.frame != nullptr ? emu_frame_bytes : 0, host.shown);
    }
    emu_finish_display();
}

// Sets the board up lazily; each port and window entry point passes through here before it touches
// the device. The flag tested is that of h, but the configuration fills the process's own host, so
// h has to be that one.
inline EmuHost& configured(EmuHost& h) {
    if (!h.configured) {
        emu_configure_from_environment();
    }
    return h;
}

} // namespace

bool emu_parse_model(const char* text, int16_t* model, bool* plus) {
    size_t length = std::strlen(text);
    // The length test keeps an empty string from being read at index -1. For "c8+" the length
    // drops from 3 to 2 and "c8" is looked up; a lone "+" leaves length 0, which matches no entry.
    bool has_plus = length > 0 && text[length - 1] == '+';
    if (has_plus) {
        --length;
    }
    // The lengths must agree as well, because strncasecmp looks at the first length characters
    // only: without that test "1" would match "16". Both outputs are written only on success.
    for (const EmuModelName& entry : model_names) {
        // The letters in either case, as the KALVOSET letters are read.
        if (std::strlen(entry.name) == length && strncasecmp(entry.name, text, length) == 0) {
            // "none" stands for no board, so it has no plus variant and "none+" is refused.
            if (has_plus && entry.model == emu_model_none) {
                return false;
            }
            *model = entry.model;
            *plus = has_plus;
            return true;
        }
    }
    return false;
}

// Reads the variables first and touches the trace and the device afterwards. Invalid settings do
// not stop the run: they lead to a reset with no board.
void emu_configure_from_environment() {
    int16_t model = emu_model_none;
    bool plus = false;
    uint16_t io_base = default_port;
    uint16_t segment = default_segment;
    bool valid = true;

    const char* model_text = variable("KALVO_SIM");
    if (model_text == nullptr) {
        model_text = default_model;
    }
    if (!emu_parse_model(model_text, &model, &plus)) {
        std::fprintf(stderr,
                     "minishow: KALVO_SIM: unknown board model \"%s\"; use 8, c8, 16, 24 or 32, each "
                     "optionally followed by +, or none; no board is emulated\n",
                     model_text);
        valid = false;
    }
    const char* port_text = variable("KALVO_SIM_PORT");
    // Testing valid first means that only the first bad setting is reported.
    if (valid && port_text != nullptr && !parse_hex16(port_text, &io_base)) {
        std::fprintf(stderr,
                     "minishow: KALVO_SIM_PORT: not a hexadecimal port \"%s\"; no board is emulated\n",
                     port_text);
        valid = false;
    }
    const char* segment_text = variable("KALVO_SIM_SEGMENT");
    if (valid && segment_text != nullptr && !parse_hex16(segment_text, &segment)) {
        std::fprintf(stderr,
                     "minishow: KALVO_SIM_SEGMENT: not a hexadecimal segment \"%s\"; no board is emulated\n",
                     segment_text);
        valid = false;
    }
    // The frame buffer comes with the board's start, never before (and with
    // no board too: its dump at exit is then all zeros).
    if (!emu_device_allocate_frame(host.device)) {
        std::fprintf(stderr,
                     "minishow: KALVO_SIM: no memory for the emulated board's %zu-byte frame buffer; no "
                     "board is emulated\n",
                     emu_frame_bytes);
        valid = false;
    }
    // The model may have parsed well before the port, the segment or the allocation failed, so it
    // has to be taken back here.
    if (!valid) {
        model = emu_model_none;
        plus = false;
    }

    // The string sink stays across a reconfiguration; the file does not.
    std::string* sink = host.configured ? host.trace.sink : nullptr;
    // Before the first configuration trace.fd is still 0 from static initialisation, which is a
    // real descriptor and not the -1 that means no file. Closing the trace then would close
    // standard input.
    if (host.configured) {
        emu_trace_close_file(host.trace);
    }
    // The reset clears the sink too, hence the copy saved above and put back below.
    emu_trace_reset(host.trace);
    host.trace.sink = sink;
    const char* trace_path = variable("KALVO_SIM_TRACE");
    std::string cause;
    if (trace_path != nullptr &&
        !emu_trace_open_file(host.trace, trace_path, cause, host.hold_outputs)) {
        // A trace that cannot be opened costs only the trace; the board is still set up.
        emu_report_output_failure("KALVO_SIM_TRACE", trace_path, cause, "no trace is written");
    }
    emu_device_reset(host.device, model, plus, io_base, segment);
    host.configured = true;
    // atexit runs a function once per registration, so without this flag a reconfigured process
    // would write its dump and preview several times.
    static bool exit_handler_registered = false;
    if (!exit_handler_registered) {
        exit_handler_registered = true;
        std::atexit(at_exit);
    }
}

EmuHost& emu_host() { return host; }

const EmuDevice& emu_device() { return host.device; }

void emu_host_hold_outputs(EmuHost& h) {
    h.hold_outputs = true;
    h.shown = EmuShownFile{};
}

void emu_host_file_shown(EmuHost& h, const struct stat* file) {
    // A trace opened by a later configuration is no longer held, since the shown file is settled
    // from here on.
    h.hold_outputs = false;
    // With a null file, shown keeps its earlier value.
    if (file != nullptr) h.shown = EmuShownFile{true, file->st_dev, file->st_ino};
    emu_trace_release(h.trace, h.shown);
}

uint8_t emu_host_in_byte(EmuHost& host_of_board, uint16_t port) {
    EmuHost& h = configured(host_of_board);
    // The device returns 16 bits; a byte access keeps the low eight, and the trace records that
    // same byte.
    uint8_t value = static_cast<uint8_t>(emu_device_read(h.device, port));
    if (emu_trace_on(h.trace)) {
        emu_trace_port(h.trace, EmuOp::in_byte, port, value);
    }
    return value;
}

uint16_t emu_host_in_word(EmuHost& host_of_board, uint16_t port) {
    EmuHost& h = configured(host_of_board);
    uint16_t value = emu_device_read(h.device, port);
    if (emu_trace_on(h.trace)) {
        emu_trace_port(h.trace, EmuOp::in_word, port, value);
    }
    return value;
}

void emu_host_out_byte(EmuHost& host_of_board, uint16_t port, uint8_t value) {
    EmuHost& h = configured(host_of_board);
    // The last argument gives the device the width of the access: false for a byte, true for a
    // word.
    emu_device_write(h.device, port, value, false);
    if (emu_trace_on(h.trace)) {
        emu_trace_port(h.trace, EmuOp::out_byte, port, value);
    }
}

void emu_host_out_word(EmuHost& host_of_board, uint16_t port, uint16_t value) {
    EmuHost& h = configured(host_of_board);
    emu_device_write(h.device, port, value, true);
    if (emu_trace_on(h.trace)) {
        emu_trace_port(h.trace, EmuOp::out_word, port, value);
    }
}

void emu_host_window_write(EmuHost& host_of_board, uint16_t segment, uint16_t offset,
                           const uint8_t* source, size_t count) {
    EmuHost& h = configured(host_of_board);
    emu_device_window_write(h.device, segment, offset, source, count);
    if (emu_trace_on(h.trace)) {
        emu_trace_window(h.trace, EmuOp::window_write, segment, offset, source, count);
    }
}

void emu_host_window_read(EmuHost& host_of_board, uint16_t segment, uint16_t offset,
                          uint8_t* destination, size_t count) {
    EmuHost& h = configured(host_of_board);
    // The read must come before the trace line, which takes its bytes from the destination just
    // filled.
    emu_device_window_read(h.device, segment, offset, destination, count);
    if (emu_trace_on(h.trace)) {
        emu_trace_window(h.trace, EmuOp::window_read, segment, offset, destination, count);
    }
}
