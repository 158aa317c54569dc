// The trace lines and the buffered trace file, flushed also on the fatal
// signals: a run pays one system call per buffer, not per line, and a run
// that crashes or is stopped still leaves every line it traced.
#include "emu_trace.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "emu_output_files.h"
#include "output_target.h"

namespace {

const char trace_variable[] = "KALVO_SIM_TRACE";

// The first failure of the trace file, once; never from a signal handler.
void report_failure(EmuTrace& trace) {
    if (trace.error != 0 && !trace.error_reported) {
        trace.error_reported = true;
        emu_report_output_failure(trace_variable, trace.path.c_str(), std::strerror(trace.error),
                                  "the trace is incomplete");
    }
}

// Trace line mnemonics, by EmuOp.
const char* const op_names[] = {"outb", "outw", "inb", "inw", "mwr", "mrd"};

// The hex digit of n (0 to 15), without a table lookup, so that the loop
// over a block of bytes vectorises: n + '0', plus 39 from 10 up ('a').
inline char hex_digit(unsigned n) { return static_cast<char>(n + '0' + ((n + 6) >> 4) * 39); }

inline char* put_hex(char* out, uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = hex_digit(value & 0xFu);
        value >>= 4;
    }
    return out + digits;
}

// The digits of window bytes go out hex_block_bytes at a time, in a loop
// of fixed length; the line never overlaps the bytes, which lets the
// compiler vectorise the loop without a check.
constexpr size_t hex_block_bytes = 16;

inline void put_hex_block(char* __restrict out, const uint8_t* __restrict bytes) {
    for (size_t i = 0; i < hex_block_bytes; ++i) {
        out[2 * i] = hex_digit(bytes[i] >> 4);
        out[2 * i + 1] = hex_digit(bytes[i] & 0xFu);
    }
}

void append_to_file(EmuTrace& trace, const char* text, size_t count) {
    if (count > sizeof trace.pending - trace.used) {
        emu_trace_flush(trace);
        report_failure(trace);
    }
    if (count >= sizeof trace.pending) {
        if (trace.error == 0) {
            trace.error = emu_write_all(trace.fd, text, count);
            report_failure(trace);
        }
        return;
    }
    std::memcpy(trace.pending + trace.used, text, count);
    trace.used += count;
}

void emit(EmuTrace& trace, const char* text, size_t count) {
    if (trace.sink != nullptr) {
        trace.sink->append(text, count);
    }
    if (trace.fd >= 0 && trace.held) {
        trace.held_lines.append(text, count);
    } else if (trace.fd >= 0) {
        append_to_file(trace, text, count);
    }
}

// Line head: the mnemonic, a blank, four hex digits and a blank.
char* put_head(char* out, EmuOp op, uint16_t first) {
    const char* name = op_names[static_cast<int>(op)];
    size_t name_length = std::strlen(name);
    std::memcpy(out, name, name_length);
    out += name_length;
    *out++ = ' ';
    out = put_hex(out, first, 4);
    *out++ = ' ';
    return out;
}

// ---- fatal signals ----

// The trace whose file the handlers flush: the process has one.
EmuTrace* trace_of_process = nullptr;

const int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
                             SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr size_t fatal_signal_count = sizeof fatal_signals / sizeof fatal_signals[0];
struct sigaction actions_before_trace[fatal_signal_count];

// Writes the pending lines, puts back the action the signal had before
// (the default one, unless a sanitizer or fuzzer set its own) and raises
// the signal again; it arrives once this handler returns.
void flush_on_fatal_signal(int signal_number) {
    int saved_errno = errno;
    if (trace_of_process != nullptr) {
        emu_trace_flush(*trace_of_process);
    }
    for (size_t i = 0; i < fatal_signal_count; ++i) {
        if (fatal_signals[i] == signal_number) {
            sigaction(signal_number, &actions_before_trace[i], nullptr);
        }
    }
    raise(signal_number);
    errno = saved_errno;
}

// A child made by fork() inherits the parent's pending lines; they are the
// parent's to write.
void drop_inherited_lines() {
    if (trace_of_process != nullptr) {
        trace_of_process->used = 0;
    }
}

void install_flush_handlers(EmuTrace& trace) {
    trace_of_process = &trace;
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = flush_on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < fatal_signal_count; ++i) {
        sigaction(fatal_signals[i], &action, &actions_before_trace[i]);
        // A signal the process ignores stays ignored.
        if (actions_before_trace[i].sa_handler == SIG_IGN) {
            sigaction(fatal_signals[i], &actions_before_trace[i], nullptr);
        }
    }
    pthread_atfork(nullptr, nullptr, drop_inherited_lines);
}

} // namespace

void emu_trace_reset(EmuTrace& trace) {
    trace.fd = -1;
    trace.sink = nullptr;
    trace.error = 0;
    trace.error_reported = false;
    trace.path.clear();
    trace.held = false;
    trace.held_lines.clear();
    trace.used = 0;
}

bool emu_trace_open_file(EmuTrace& trace, const char* path, std::string& cause, bool held) {
    trace.fd = emu_open_output_in_place(path, O_APPEND, cause, !held);
    trace.held = held && trace.fd >= 0;
    trace.held_lines.clear();
    trace.used = 0;
    trace.error = 0;
    trace.error_reported = false;
    trace.path = path;
    if (trace.fd < 0) {
        return false;
    }
    install_flush_handlers(trace);
    return true;
}

void emu_trace_release(EmuTrace& trace, const EmuShownFile& shown) {
    if (!trace.held) return;
    trace.held = false;
    std::string lines;
    lines.swap(trace.held_lines);
    if (trace.fd < 0) return;
    if (emu_refuse_shown_descriptor(shown, trace.fd, trace_variable, trace.path.c_str())) {
        ::close(trace.fd);
        trace.fd = -1;
        return;
    }
    if (!empty_output_in_place(trace.fd)) {
        trace.error = errno;
        report_failure(trace);
        return;
    }
    append_to_file(trace, lines.data(), lines.size());
}

void emu_trace_close_file(EmuTrace& trace) {
    emu_trace_release(trace, EmuShownFile{});
    if (trace.fd >= 0) {
        emu_trace_flush(trace);
        if (::close(trace.fd) != 0 && trace.error == 0) {
            trace.error = errno;
        }
        trace.fd = -1;
        report_failure(trace);
    }
}

void emu_trace_flush(EmuTrace& trace) {
    // After a failed write the file gets nothing more: no line after a gap.
    if (trace.used > 0 && trace.fd >= 0 && trace.error == 0) {
        trace.error = emu_write_all(trace.fd, trace.pending, trace.used);
    }
    trace.used = 0;
}

void emu_trace_port(EmuTrace& trace, EmuOp op, uint16_t port, uint16_t value) {
    char line[32];
    char* out = put_head(line, op, port);
    bool word = op == EmuOp::out_word || op == EmuOp::in_word;
    out = put_hex(out, value, word ? 4 : 2);
    *out++ = '\n';
    emit(trace, line, static_cast<size_t>(out - line));
}

void emu_trace_window(EmuTrace& trace, EmuOp op, uint16_t segment, uint16_t offset,
                      const uint8_t* bytes, size_t count) {
    char line[4096];
    char* out = put_head(line, op, segment);
    out = put_hex(out, offset, 4);
    *out++ = ' ';
    // Long copies go out in chunks; the line is whole once its end is written.
    for (size_t i = 0; i < count;) {
        if (out + 2 * hex_block_bytes >= line + sizeof line) {
            emit(trace, line, static_cast<size_t>(out - line));
            out = line;
        }
        if (count - i >= hex_block_bytes) {
            put_hex_block(out, bytes + i);
            out += 2 * hex_block_bytes;
            i += hex_block_bytes;
        } else {
            // The last few bytes as a block of their own, padded; only
            // their digits are kept.
            uint8_t last[hex_block_bytes] = {};
            size_t rest = count - i;
            std::memcpy(last, bytes + i, rest);
            put_hex_block(out, last);
            out += 2 * rest;
            i = count;
        }
    }
    *out++ = '\n';
    emit(trace, line, static_cast<size_t>(out - line));
}
