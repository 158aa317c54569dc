/*
 * Keeps one status line on the terminal without mixing it into the output lines. progress_start
 * hooks erase into the OutputBuffer, updates and ticks redraw at a limited rate, and progress_end
 * unhooks it. The `drawn` flag ties these together: it tells erase whether there is anything to
 * clear and draw whether to go back to the line's start.
 */
#include "batch_progress.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t redraw_interval_ns = 100000000; // a tenth of a second

// What erases the display: back to the line's start, clear to its end.
constexpr char erase_text[] = "\r\033[K";

uint64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Goes on after short writes and interrupted calls. Any other failure sets write_failed, after
// which draw does nothing, so a lost terminal costs the run only its display.
void write_text(BatchProgress& progress, const char* text, size_t length) {
    size_t done = 0;
    while (done < length && !progress.write_failed) {
        const ssize_t n = write(progress.descriptor, text + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            progress.write_failed = true;
            progress.drawn = false;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

// Takes a void pointer to fit the before_write hook; when nothing is drawn it returns at once, so
// repeated calls write nothing.
void erase(void* context) {
    BatchProgress& progress = *static_cast<BatchProgress*>(context);
    if (!progress.drawn) return;
    write_text(progress, erase_text, sizeof erase_text - 1);
    progress.drawn = false;
}

void draw(BatchProgress& progress, OutputBuffer& output, uint64_t now) {
    // Only a run of more than one input has progress to show.
    if (progress.write_failed || progress.known < 2) return;
    // Pending lines go out before the display is drawn. The hook may erase the old display here,
    // so `drawn` must be read after this call, as the format below does.
    if (!output_flush(output)) return;
    const double seconds = static_cast<double>(now - progress.started_ns) / 1e9;
    const double rate = seconds > 0 ? static_cast<double>(progress.done) / seconds : 0.0;
    char text[160];
    const int length =
        std::snprintf(text, sizeof text, "%s%s: %zu of %zu files, %.1f files/s, %zu failed\033[K",
                      progress.drawn ? "\r" : "", progress.program, progress.done, progress.known,
                      rate, progress.failed);
    if (length <= 0) return;
    // snprintf returns the length it wanted, not what fitted: for 200 it stored 159 characters and
    // a NUL, so 159 are written.
    write_text(progress, text,
               static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length)
                                                         : sizeof text - 1);
    progress.drawn = !progress.write_failed;
    progress.last_drawn_ns = now;
}

} // namespace

bool progress_wanted(ProgressChoice choice) {
    if (choice == progress_forced) return true;
    if (choice == progress_off) return false;
    return isatty(2) == 1 && isatty(1) != 1;
}

void progress_start(BatchProgress& progress, const char* program, OutputBuffer& output) {
    // The output keeps a pointer to `progress`, which must therefore stay in place until
    // progress_end.
    progress = BatchProgress{program, 2, false, now_ns(), 0, 0, 0, 0, false};
    output.before_write = erase;
    output.before_context = &progress;
}

void progress_update(BatchProgress& progress, OutputBuffer& output, size_t known, size_t done,
                     size_t failed) {
    progress.known = known;
    progress.done = done;
    progress.failed = failed;
    progress_tick(progress, output);
}

void progress_tick(BatchProgress& progress, OutputBuffer& output) {
    const uint64_t now = now_ns();
    // A zero time lets the first drawing through at once. After one at 1.00 s, a call at 1.05 s is
    // dropped and one at 1.10 s draws.
    if (progress.last_drawn_ns != 0 && now - progress.last_drawn_ns < redraw_interval_ns) return;
    draw(progress, output, now);
}

void progress_end(BatchProgress& progress, OutputBuffer& output) {
    output_flush(output);
    erase(&progress);
    output.before_write = nullptr;
    output.before_context = nullptr;
}
