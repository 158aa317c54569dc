// The emulated KALVO board: one device record, one read and one write
// function for its ports, the memory window, the trace and the exit dump.
//
// Window writes go through a write-protect mask, the word last written to
// +0x800: a set bit keeps the frame-buffer bit.  The mask is applied per byte
// lane of a pixel, and its width follows the pixel:
//   8-bit boards (8, c8): the low byte of the mask, for every byte;
//   16-bit board: the mask word, low byte at even and high byte at odd addresses;
//   32-bit board: a non-zero mask m widened to (m << 1) | ((m | 1) << 16);
//   24-bit board: a non-zero mask m widened to (m << 1) | 0xFFFF0000;
//   a zero mask protects nothing.
// Detection fills the test words with 0xFFFF, writes 0 under the mask 0x7FFE
// and so reads back 0xFEFE, 0x7FFE, 0xFFFC 0xFFFF and 0xFFFC 0x7FFF.
#include "emulator.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emu_board.h"
#include "emu_monitor.h"

namespace {

EmuBoard emu;

enum class EmuOp { out_byte, out_word, in_byte, in_word, window_write, window_read };

// Trace line mnemonics, by EmuOp.
const char* const emu_op_names[] = {"outb", "outw", "inb", "inw", "mwr", "mrd"};

struct EmuModelName {
    const char* name;
    int16_t model;
};

// KALVO_SIM values, without the optional "+" of the plus model.
const EmuModelName emu_model_names[] = {
    {"8", 8}, {"c8", emu_model_c8}, {"16", 16}, {"24", 24}, {"32", 32}, {"none", emu_model_none},
};

const char emu_default_model[] = "32";
constexpr uint16_t emu_default_port = 0x220;
constexpr uint16_t emu_default_segment = 0xA000;
constexpr uint16_t emu_window_bytes = 0x8000;

// Parses a model name; false when it is not one.
bool parse_model(const char* text, int16_t* model, bool* plus)
{
    size_t length = std::strlen(text);
    bool has_plus = length > 0 && text[length - 1] == '+';
    if (has_plus) {
        --length;
    }
    for (const EmuModelName& entry : emu_model_names) {
        if (std::strlen(entry.name) == length && std::strncmp(entry.name, text, length) == 0) {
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

// Parses a 16-bit hexadecimal number, with or without "0x".
bool parse_hex16(const char* text, uint16_t* value)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
    }
    if (*text == '\0') {
        return false;
    }
    uint32_t result = 0;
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
        if (result > 0xFFFF) {
            return false;
        }
    }
    *value = static_cast<uint16_t>(result);
    return true;
}

void write_all(int fd, const char* data, size_t count)
{
    while (count > 0) {
        ssize_t written = ::write(fd, data, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        count -= static_cast<size_t>(written);
    }
}

// ---- trace file ----
//
// Lines for the trace file collect in one buffer, written out when it fills,
// when the file is closed (reconfiguration, process exit) and from the
// handlers of the fatal signals: a run pays one system call per buffer, not
// per line, and a run that crashes still leaves every line it traced.

struct TracePending {
    size_t used;
    char bytes[32768];
};

TracePending trace_pending;

// Writes the pending lines to the trace file.  Async-signal-safe.
void flush_trace()
{
    if (trace_pending.used > 0 && emu.trace_fd >= 0) {
        write_all(emu.trace_fd, trace_pending.bytes, trace_pending.used);
    }
    trace_pending.used = 0;
}

void append_to_trace_file(const char* text, size_t count)
{
    if (count > sizeof trace_pending.bytes - trace_pending.used) {
        flush_trace();
    }
    if (count >= sizeof trace_pending.bytes) {
        write_all(emu.trace_fd, text, count);
        return;
    }
    std::memcpy(trace_pending.bytes + trace_pending.used, text, count);
    trace_pending.used += count;
}

// The crashes, and the requests to stop that end a hung run.
const int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
                             SIGTERM, SIGINT, SIGHUP, SIGQUIT};
struct sigaction actions_before_trace[sizeof fatal_signals / sizeof fatal_signals[0]];

// Writes the pending lines, puts back the action the signal had before
// (the default one, unless a sanitizer or fuzzer set its own) and raises
// the signal again; it arrives once this handler returns.
void flush_trace_on_fatal_signal(int signal_number)
{
    int saved_errno = errno;
    flush_trace();
    for (size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i) {
        if (fatal_signals[i] == signal_number) {
            sigaction(signal_number, &actions_before_trace[i], nullptr);
        }
    }
    raise(signal_number);
    errno = saved_errno;
}

// A child made by fork() inherits the parent's pending lines; they are the
// parent's to write.
void drop_inherited_trace()
{
    trace_pending.used = 0;
}

void install_trace_flush_handlers()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = flush_trace_on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i) {
        sigaction(fatal_signals[i], &action, &actions_before_trace[i]);
        // A signal the process ignores stays ignored.
        if (actions_before_trace[i].sa_handler == SIG_IGN) {
            sigaction(fatal_signals[i], &actions_before_trace[i], nullptr);
        }
    }
    pthread_atfork(nullptr, nullptr, drop_inherited_trace);
}

void emu_at_exit()
{
    flush_trace();
    const char* dump_path = std::getenv("KALVO_SIM_DUMP");
    if (dump_path != nullptr && *dump_path != '\0') {
        int fd = ::open(dump_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "KALVO_SIM_DUMP: cannot write %s\n", dump_path);
        } else {
            write_all(fd, reinterpret_cast<const char*>(emu.frame), emu_frame_bytes);
            ::close(fd);
        }
    }
    emu_finish_display();
}

} // namespace

void emu_configure_from_environment()
{
    int16_t model = emu_model_none;
    bool plus = false;
    uint16_t io_base = emu_default_port;
    uint16_t segment = emu_default_segment;
    bool valid = true;

    const char* model_text = std::getenv("KALVO_SIM");
    if (model_text == nullptr || *model_text == '\0') {
        model_text = emu_default_model;
    }
    if (!parse_model(model_text, &model, &plus)) {
        std::fprintf(stderr, "KALVO_SIM: unknown board model \"%s\"; no board is emulated\n",
                     model_text);
        valid = false;
    }
    const char* port_text = std::getenv("KALVO_SIM_PORT");
    if (valid && port_text != nullptr && *port_text != '\0' && !parse_hex16(port_text, &io_base)) {
        std::fprintf(stderr, "KALVO_SIM_PORT: not a hexadecimal port \"%s\"; no board is emulated\n",
                     port_text);
        valid = false;
    }
    const char* segment_text = std::getenv("KALVO_SIM_SEGMENT");
    if (valid && segment_text != nullptr && *segment_text != '\0' &&
        !parse_hex16(segment_text, &segment)) {
        std::fprintf(stderr,
                     "KALVO_SIM_SEGMENT: not a hexadecimal segment \"%s\"; no board is emulated\n",
                     segment_text);
        valid = false;
    }
    if (!valid) {
        model = emu_model_none;
        plus = false;
    }

    if (emu.configured && emu.trace_fd >= 0) {
        flush_trace();
        ::close(emu.trace_fd);
    }
    int trace_fd = -1;
    const char* trace_path = std::getenv("KALVO_SIM_TRACE");
    if (trace_path != nullptr && *trace_path != '\0') {
        trace_fd = ::open(trace_path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (trace_fd < 0) {
            std::fprintf(stderr, "KALVO_SIM_TRACE: cannot write %s\n", trace_path);
        } else {
            install_trace_flush_handlers();
        }
    }
    emu_reset(emu, model, plus, io_base, segment, trace_fd, emu.trace_string);
    static bool exit_handler_registered = false;
    if (!exit_handler_registered) {
        exit_handler_registered = true;
        std::atexit(emu_at_exit);
    }
}

namespace {

inline void ensure_configured()
{
    if (!emu.configured) {
        emu_configure_from_environment();
    }
}

// ---- trace ----

constexpr char hex_digits[] = "0123456789abcdef";

inline char* put_hex(char* out, uint32_t value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = hex_digits[value & 0xF];
        value >>= 4;
    }
    return out + digits;
}

// The two hex digits of every byte value, for the bytes of window copies.
struct HexPairs {
    char digits[512];
};

constexpr HexPairs make_hex_pairs()
{
    HexPairs pairs{};
    for (int value = 0; value < 256; ++value) {
        pairs.digits[2 * value] = hex_digits[value >> 4];
        pairs.digits[2 * value + 1] = hex_digits[value & 0xF];
    }
    return pairs;
}

constexpr HexPairs hex_pairs = make_hex_pairs();

// The hex digits of hex_block_bytes bytes, in a loop of fixed length that
// the compiler vectorises: a digit is n + '0', plus 39 from 10 up ('a').
constexpr size_t hex_block_bytes = 16;

inline char hex_digit(unsigned n)
{
    return static_cast<char>(n + '0' + ((n + 6) >> 4) * 39);
}

inline void put_hex_block(char* out, const uint8_t* bytes)
{
    for (size_t i = 0; i < hex_block_bytes; ++i) {
        out[2 * i] = hex_digit(bytes[i] >> 4);
        out[2 * i + 1] = hex_digit(bytes[i] & 0xFu);
    }
}

void trace_emit(const char* text, size_t count)
{
    if (emu.trace_string != nullptr) {
        emu.trace_string->append(text, count);
    }
    if (emu.trace_fd >= 0) {
        append_to_trace_file(text, count);
    }
}

// The one place that writes trace lines: port accesses give first = port,
// second = value; window copies give first = segment, second = offset.
void trace_access(EmuOp op, uint16_t first, uint16_t second, const uint8_t* bytes, size_t count)
{
    if (emu.trace_fd < 0 && emu.trace_string == nullptr) {
        return;
    }
    char line[4096];
    const char* name = emu_op_names[static_cast<int>(op)];
    size_t name_length = std::strlen(name);
    std::memcpy(line, name, name_length);
    char* out = line + name_length;
    *out++ = ' ';
    out = put_hex(out, first, 4);
    *out++ = ' ';
    switch (op) {
    case EmuOp::out_byte:
    case EmuOp::in_byte:
        out = put_hex(out, second, 2);
        break;
    case EmuOp::out_word:
    case EmuOp::in_word:
        out = put_hex(out, second, 4);
        break;
    case EmuOp::window_write:
    case EmuOp::window_read:
        out = put_hex(out, second, 4);
        *out++ = ' ';
        // Long copies go out in chunks; the line is whole once its end is written.
        for (size_t i = 0; i < count;) {
            if (out + 2 * hex_block_bytes >= line + sizeof line) {
                trace_emit(line, static_cast<size_t>(out - line));
                out = line;
            }
            if (count - i >= hex_block_bytes) {
                put_hex_block(out, bytes + i);
                out += 2 * hex_block_bytes;
                i += hex_block_bytes;
            } else {
                std::memcpy(out, hex_pairs.digits + 2 * bytes[i], 2);
                out += 2;
                ++i;
            }
        }
        break;
    }
    *out++ = '\n';
    trace_emit(line, static_cast<size_t>(out - line));
}

// ---- the device ----

inline bool primary_register(uint8_t number)
{
    return number < 22 || number == 144;
}

void update_lane_masks(EmuBoard& board)
{
    uint16_t m = board.write_mask;
    uint32_t pixel_mask = 0;
    if (m != 0) {
        switch (board.model) {
        case 8:
        case emu_model_c8:
            pixel_mask = (m & 0xFFu) * 0x01010101u;
            break;
        case 16:
            pixel_mask = static_cast<uint32_t>(m) * 0x00010001u;
            break;
        case 24:
            pixel_mask = (static_cast<uint32_t>(m) << 1) | 0xFFFF0000u;
            break;
        case 32:
            pixel_mask = (static_cast<uint32_t>(m) << 1) | ((static_cast<uint32_t>(m) | 1u) << 16);
            break;
        default:
            break;
        }
    }
    for (int lane = 0; lane < 4; ++lane) {
        board.lane_masks[lane] = static_cast<uint8_t>(pixel_mask >> (8 * lane));
    }
}

// The board decodes io_base + 0x000..0x003, 0x400..0x403, 0x800..0x803 and
// 0xC00..0xC03; false for every other port and when there is no board.
inline bool decode_port(const EmuBoard& board, uint16_t port, uint16_t* offset)
{
    if (board.model == emu_model_none) {
        return false;
    }
    uint16_t relative = static_cast<uint16_t>(port - board.io_base);
    if ((relative & ~0x0C03u) != 0) {
        return false;
    }
    *offset = relative;
    return true;
}

uint8_t status_read(EmuBoard& board)
{
    if (board.status_script_next < board.status_script.size()) {
        return board.status_script[board.status_script_next++];
    }
    uint32_t tick = board.status_clock;
    board.status_clock = (tick + 1) % emu_status_frame_reads;
    return tick < emu_status_busy_reads ? emu_status_busy : 0;
}

// Reads a port; byte ports answer in the low byte with the high byte
// floating (0xff), and a port nobody answers reads as all ones.
uint16_t board_read(EmuBoard& board, uint16_t port)
{
    uint16_t offset;
    if (!decode_port(board, port, &offset)) {
        return 0xFFFF;
    }
    switch (offset) {
    case 0x401:
        return board.plus ? static_cast<uint16_t>(0xFF00 | (board.regs[144] & 0xFF)) : 0xFFFF;
    case 0x800:
        return 0;
    case 0x801:
        return board.plus ? static_cast<uint16_t>(0xFF00 | board.port801) : 0xFFFF;
    case 0x802:
        if (board.model == emu_model_c8) {
            return static_cast<uint16_t>(0xFF00 | board.c8_regs[board.port400 >> 4]);
        }
        return 0xFFFF;
    case 0xC00:
        return static_cast<uint16_t>(0xFF00 | status_read(board));
    case 0xC02:
        return board.plus ? board.regs[board.reg_number] : 0xFFFF;
    default:
        return 0xFFFF;
    }
}

// Writes a port; a byte written to a word port replaces its low byte, a word
// written to a byte port gives it its low byte.
void board_write(EmuBoard& board, uint16_t port, uint16_t value, bool word)
{
    uint16_t offset;
    if (!decode_port(board, port, &offset)) {
        return;
    }
    uint8_t low = static_cast<uint8_t>(value);
    auto merge = [&](uint16_t old) {
        return word ? value : static_cast<uint16_t>((old & 0xFF00) | low);
    };
    switch (offset) {
    case 0x000:
        board.colour_low = merge(board.colour_low);
        break;
    case 0x002:
        board.colour_high = merge(board.colour_high);
        break;
    case 0x400:
        board.port400 = low;
        break;
    case 0x401:
        // Control bit 6 chooses the phase; in the data phase bit 7 is bit 8
        // of a primary register's value.
        if ((board.control & 0x40) == 0) {
            board.reg_number = low;
        } else if (primary_register(board.reg_number)) {
            board.regs[board.reg_number] =
                static_cast<uint16_t>(low | ((board.control & 0x80u) << 1));
        }
        break;
    case 0x402:
        board.port402 = low;
        if (board.model == emu_model_c8) {
            board.c8_regs[board.port400 >> 4] = low;
        }
        break;
    case 0x403:
        board.port403 = low;
        break;
    case 0x800:
        board.write_mask = merge(board.write_mask);
        update_lane_masks(board);
        break;
    case 0x801:
        board.port801 = low;
        break;
    case 0x802:
        board.bank = low;
        break;
    case 0xC00:
        board.control = merge(board.control);
        break;
    case 0xC02:
        if (board.plus) {
            board.regs[board.reg_number] = value;
        }
        break;
    default:
        break;
    }
}

uint16_t port_access(EmuOp op, uint16_t port, uint16_t value)
{
    ensure_configured();
    switch (op) {
    case EmuOp::out_byte:
        board_write(emu, port, value, false);
        break;
    case EmuOp::out_word:
        board_write(emu, port, value, true);
        break;
    case EmuOp::in_byte:
        value = static_cast<uint8_t>(board_read(emu, port));
        break;
    case EmuOp::in_word:
        value = board_read(emu, port);
        break;
    default:
        break;
    }
    trace_access(op, port, value, nullptr, 0);
    return value;
}

inline bool window_answers(const EmuBoard& board, uint16_t segment, uint16_t address)
{
    return board.model != emu_model_none && segment == board.segment && address < emu_window_bytes;
}

} // namespace

void emu_reset(EmuBoard& board, int16_t model, bool plus, uint16_t io_base, uint16_t segment,
               int trace_fd, std::string* trace_string)
{
    // The process's own board starts in static storage, all zero: clearing
    // it before its first use would only touch 8 MB of untouched pages.
    bool frame_untouched = &board == &emu && !emu.configured;
    board.configured = true;
    board.model = model;
    board.plus = plus;
    board.io_base = io_base;
    board.segment = segment;
    board.control = 0;
    board.colour_low = 0;
    board.colour_high = 0;
    board.port400 = 0;
    board.port402 = 0;
    board.port403 = 0;
    board.write_mask = 0;
    std::memset(board.lane_masks, 0, sizeof board.lane_masks);
    board.port801 = 0;
    board.bank = 0;
    board.reg_number = 0;
    std::memset(board.regs, 0, sizeof board.regs);
    std::memset(board.c8_regs, 0, sizeof board.c8_regs);
    board.status_clock = 0;
    board.status_script.clear();
    board.status_script_next = 0;
    board.trace_fd = trace_fd;
    board.trace_string = trace_string;
    if (!frame_untouched) {
        std::memset(board.frame, 0, sizeof board.frame);
    }
}

const EmuBoard& emu_board()
{
    return emu;
}

uint8_t emu_in_byte(uint16_t port)
{
    return static_cast<uint8_t>(port_access(EmuOp::in_byte, port, 0));
}

uint16_t emu_in_word(uint16_t port)
{
    return port_access(EmuOp::in_word, port, 0);
}

void emu_out_byte(uint16_t port, uint8_t value)
{
    port_access(EmuOp::out_byte, port, value);
}

void emu_out_word(uint16_t port, uint16_t value)
{
    port_access(EmuOp::out_word, port, value);
}

void emu_window_write(uint16_t segment, uint16_t offset, const uint8_t* source, size_t count)
{
    ensure_configured();
    size_t bank_base = static_cast<size_t>(emu.bank) * emu_bank_bytes;
    // A copy wholly inside the window with nothing write-protected lands
    // unchanged: one block copy.
    bool unprotected =
        (emu.lane_masks[0] | emu.lane_masks[1] | emu.lane_masks[2] | emu.lane_masks[3]) == 0;
    if (unprotected && window_answers(emu, segment, offset) &&
        count <= static_cast<size_t>(emu_window_bytes - offset)) {
        std::memcpy(emu.frame + bank_base + offset, source, count);
        trace_access(EmuOp::window_write, segment, offset, source, count);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        uint16_t address = static_cast<uint16_t>(offset + i);
        if (window_answers(emu, segment, address)) {
            uint8_t& cell = emu.frame[bank_base + address];
            uint8_t keep = emu.lane_masks[address & 3];
            cell = static_cast<uint8_t>((cell & keep) | (source[i] & ~keep));
        }
    }
    trace_access(EmuOp::window_write, segment, offset, source, count);
}

void emu_window_read(uint16_t segment, uint16_t offset, uint8_t* destination, size_t count)
{
    ensure_configured();
    size_t bank_base = static_cast<size_t>(emu.bank) * emu_bank_bytes;
    for (size_t i = 0; i < count; ++i) {
        uint16_t address = static_cast<uint16_t>(offset + i);
        destination[i] = window_answers(emu, segment, address) ? emu.frame[bank_base + address] : 0xFF;
    }
    trace_access(EmuOp::window_read, segment, offset, destination, count);
}

bool emu_setup(const char* model, uint16_t io_base, uint16_t segment)
{
    int16_t parsed = emu_model_none;
    bool plus = false;
    bool known = parse_model(model, &parsed, &plus);
    if (!known) {
        parsed = emu_model_none;
        plus = false;
    }
    // The trace sinks stay; before any configuration there is no trace file.
    int trace_fd = emu.configured ? emu.trace_fd : -1;
    emu_reset(emu, parsed, plus, io_base, segment, trace_fd, emu.trace_string);
    return known;
}

void emu_trace_to_string(std::string* sink)
{
    ensure_configured();
    emu.trace_string = sink;
}

void emu_script_status(const uint8_t* values, size_t count)
{
    ensure_configured();
    emu.status_script.assign(values, values + count);
    emu.status_script_next = 0;
}
