/*
 * Opens a file for reading and hands over its descriptor only once it is known to be a regular
 * file and is back in blocking mode; on failure the caller gets -1 and nothing stays open.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "reader/lookup.h"

KvfResult kvf_open_file(const char* name, int& descriptor) {
    descriptor = -1;
    // Non-blocking so that a FIFO cannot hold the open up.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {kvf_open_failed, 0, errno};

    struct stat status;
    if (fstat(fd, &status) != 0) {
        // close may change errno, so it is saved first.
        const int error = errno;
        close(fd);
        return {kvf_open_failed, 0, error};
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        return {kvf_not_a_file, 0, 0};
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        return {kvf_open_failed, 0, error};
    }
    descriptor = fd;
    return {kvf_ok, 0, 0};
}
