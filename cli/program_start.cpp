#include "program_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

bool descriptor_is_open(int descriptor) {
    return fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

} // namespace

bool program_start() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (descriptor_is_open(descriptor)) continue;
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
