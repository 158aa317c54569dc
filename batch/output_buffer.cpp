#include "output_buffer.h"

#include <unistd.h>

#include <cerrno>
#include <new>

namespace {

constexpr size_t block_size = 64 * 1024;

// Writes all `size` bytes; false, with the error kept, when a write fails.
bool write_all(OutputBuffer& output, const char* data, size_t size) {
    if (size != 0 && output.before_write != nullptr) output.before_write(output.before_context);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(output.descriptor, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (output.best_effort) return true;
            output.error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

OutputBuffer output_buffer(int descriptor) {
    return OutputBuffer{descriptor, std::string(), 0, block_size, false, nullptr, nullptr};
}

bool output_flush(OutputBuffer& output) {
    if (output.error != 0) return false;
    const bool written = write_all(output, output.pending.data(), output.pending.size());
    output.pending.clear();
    return written;
}

bool output_text(OutputBuffer& output, const std::string& text) {
    if (output.error != 0) return false;
    try {
        output.pending += text;
    } catch (const std::bad_alloc&) {
        // No memory to hold it: what is pending goes out first, then the
        // text itself, so that no byte is lost or reordered.
        return output_flush(output) && write_all(output, text.data(), text.size());
    }
    if (output.pending.size() >= output.flush_threshold) return output_flush(output);
    return true;
}
