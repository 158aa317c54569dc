/*
 * Gathers text in memory and writes it to a descriptor in large blocks. Text below the threshold
 * stays pending, so a run must end with output_flush. The first failed write stays recorded in the
 * buffer, and from then on both functions return false without writing.
 */
#include "output_buffer.h"

#include <unistd.h>

#include <cerrno>

namespace {

constexpr size_t flush_threshold = 64 * 1024;

} // namespace

OutputBuffer output_buffer(int descriptor) { return OutputBuffer{descriptor, std::string(), 0}; }

bool output_flush(OutputBuffer& output) {
    if (output.error != 0) return false;
    size_t done = 0;
    while (done < output.pending.size()) {
        const ssize_t n = write(output.descriptor, output.pending.data() + done,
                                output.pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno; EIO keeps error non-zero.
            output.error = n < 0 ? errno : EIO;
            output.pending.clear();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    output.pending.clear();
    return true;
}

bool output_text(OutputBuffer& output, const std::string& text) {
    if (output.error != 0) return false;
    output.pending += text;
    if (output.pending.size() >= flush_threshold) return output_flush(output);
    return true;
}
