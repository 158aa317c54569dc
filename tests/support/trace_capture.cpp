/*
 * Collects the emulated board's accesses as lines of text in one process-wide string and builds
 * expected lines in the same form for comparison. The setup functions attach the emulator to that
 * string, and the query functions split or filter whatever it holds at that moment. Since there is
 * one string and one pair of driver records, setting up another board discards the previous trace.
 * The formatting functions touch neither, so expected lines can be built at any time.
 */
#include "trace_capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board_internal.h"
#include "emu_backend.h"
#include "emu_host.h"
#include "emu_test_hooks.h"

namespace {

// The emulator is given this string's address, so it is emptied in place and has static lifetime.
std::string trace_text;

// `digits` is the minimum hex width, padded with zeros: port 0x220, value 5 and 2 digits give
// "outb 0220 05".
std::string format_port(const char* op, uint16_t port, unsigned value, int digits) {
    char line[32];
    std::snprintf(line, sizeof line, "%s %04x %0*x", op, port, digits, value);
    return line;
}

std::string format_window(const char* op, uint16_t segment, uint16_t offset,
                          const std::vector<uint8_t>& bytes) {
    // Only the fixed-length head goes through a buffer; the bytes are appended to the string, so
    // their number is not bounded here.
    char head[32];
    std::snprintf(head, sizeof head, "%s %04x %04x ", op, segment, offset);
    std::string line = head;
    for (uint8_t byte : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        line += hex;
    }
    return line;
}

// The space in each prefix makes the whole operation name match. A line shorter than the prefix
// compares unequal.
bool is_write_line(const std::string& line) {
    return line.compare(0, 5, "outb ") == 0 || line.compare(0, 5, "outw ") == 0 ||
           line.compare(0, 4, "mwr ") == 0;
}

} // namespace

bool capture_board(const char* model, uint16_t io_base, uint16_t segment) {
    board_use_io(emu_backend());
    bool known = emu_setup(model, io_base, segment);
    // Cleared after the setup, because an earlier capture may have left the string attached while
    // the board is replaced.
    trace_text.clear();
    emu_trace_to_string(&trace_text);
    return known;
}

bool capture_fresh_board(const char* model, uint16_t io_base, uint16_t segment) {
    board_state_record = BoardState{};
    c8_state_record = C8State{};
    return capture_board(model, io_base, segment);
}

void start_board(const char* model, int16_t requested_type) {
    unsetenv("KALVO");
    unsetenv("KALVO+");
    unsetenv("KALVOSET");
    capture_fresh_board(model);
    board_init(requested_type);
    clear_trace();
}

void clear_trace() { trace_text.clear(); }

const std::string& captured_trace() { return trace_text; }

std::vector<std::string> captured_lines() {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < trace_text.size()) {
        size_t end = trace_text.find('\n', start);
        // A last line without a line end is kept, and a final line end adds no empty entry: "a\nb"
        // and "a\nb\n" both give two lines.
        if (end == std::string::npos) {
            end = trace_text.size();
        }
        lines.push_back(trace_text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> lines_starting(const std::vector<std::string>& lines,
                                        const std::string& prefix) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            kept.push_back(line);
        }
    }
    return kept;
}

std::vector<std::string> captured_writes() {
    std::vector<std::string> kept;
    for (const std::string& line : captured_lines()) {
        if (is_write_line(line)) kept.push_back(line);
    }
    return kept;
}

std::string trace_write_lines(const std::string& trace) {
    std::string writes;
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find('\n', start);
        if (end == std::string::npos) end = trace.size();
        const std::string line = trace.substr(start, end - start);
        if (is_write_line(line)) writes += line + "\n";
        start = end + 1;
    }
    return writes;
}

void use_fresh_records(uint16_t io_base, uint16_t mem_segment, int16_t board_type,
                       int16_t plus_model) {
    board_use_io(emu_backend());
    // Zeroing comes before the field assignments below, which it would otherwise wipe.
    std::memset(&board_state_record, 0, sizeof board_state_record);
    std::memset(&c8_state_record, 0, sizeof c8_state_record);
    board_state = &board_state_record;
    c8_state = &c8_state_record;
    board_state->io_base = io_base;
    board_state->mem_segment = mem_segment;
    board_state->board_type = board_type;
    board_state->plus_model = plus_model;
}

std::string outb(uint16_t port, uint8_t value) { return format_port("outb", port, value, 2); }

std::string outw(uint16_t port, uint16_t value) { return format_port("outw", port, value, 4); }

std::string inb(uint16_t port, uint8_t value) { return format_port("inb", port, value, 2); }

std::string inw(uint16_t port, uint16_t value) { return format_port("inw", port, value, 4); }

std::string mwr(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& bytes) {
    return format_window("mwr", segment, offset, bytes);
}

std::string mrd(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& bytes) {
    return format_window("mrd", segment, offset, bytes);
}

// `control` is carried from call to call. From 0x00a0, number 3 and value 0x1ff give "outw 0e20
// 00a0", "outb 0621 03", "outw 0e20 00e0", "outb 0621 ff".
void primary_write_lines(std::vector<std::string>& out, uint16_t& control, int number, int value) {
    const uint16_t control_port = 0x0E20;
    const uint16_t index_port = 0x0621;
    control = static_cast<uint16_t>(control & ~0x40);
    out.push_back(outw(control_port, control));
    out.push_back(outb(index_port, static_cast<uint8_t>(number)));
    // Bit 7 is cleared first so that one left by an earlier value cannot survive: with value 0x0ff
    // the example ends at 0x0060.
    control = static_cast<uint16_t>(((control | 0x40) & ~0x80) | (((value >> 8) & 1) << 7));
    out.push_back(outw(control_port, control));
    out.push_back(outb(index_port, static_cast<uint8_t>(value)));
}
