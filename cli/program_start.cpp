/*
 * Fills gaps among the standard descriptors and sets how the process reacts to signals. The two
 * public functions share only the process's own state. A termination signal runs the handler,
 * which finds the files to unlink through the global slots filled by hold_temporary_file, since a
 * handler gets no caller's record.
 */
#include "program_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "temporary_files.h"

const char closed_at_start_text[] = "it was closed when the program started";

namespace {

bool descriptor_is_open(int descriptor) {
    // Only EBADF means closed; any other failure counts as open.
    return fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

const int termination_signals[] = {SIGTERM, SIGHUP, SIGINT};

// Removes the temporary files, then lets the signal end the program with
// its default action: it arrives again once this handler returns.
void remove_temporaries_and_end(int signal_number) {
    remove_temporary_files_now();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    // The signal is blocked while its own handler runs, so this one stays pending until the
    // return.
    raise(signal_number);
}

} // namespace

bool program_start(ProgramStart& start) {
    start = ProgramStart{};
    // Going upwards matters: with 0 and 2 closed, 0 is filled first, so the next open gives 2.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (descriptor_is_open(descriptor)) continue;
        start.closed[descriptor] = true;
        // open() returns the lowest free descriptor: this one.
        const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened != descriptor) {
            if (opened >= 0) close(opened);
            return false;
        }
    }
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}

void program_signals(BrokenPipe pipe) {
    for (const int signal_number : termination_signals) {
        struct sigaction before;
        if (sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = remove_temporaries_and_end;
        sigemptyset(&action.sa_mask);
        // Keeps a second termination signal from interrupting the removal.
        for (const int other : termination_signals) sigaddset(&action.sa_mask, other);
        sigaction(signal_number, &action, nullptr);
    }
    if (pipe == BrokenPipe::is_a_write_error) std::signal(SIGPIPE, SIG_IGN);
}
