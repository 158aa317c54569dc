#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kvf/lookup.h"

namespace {

// Replacements for everything from the name's first '.', tried in order
// after ".kvf" has been appended.
const char* const other_extensions[] = {".ozl", ".pmr", ".hyq", ".zeb"};

// The existence test: any name the system can describe passes, a folder
// included.
bool name_exists(const std::string& name, uint64_t& size) {
    struct stat status;
    if (stat(name.c_str(), &status) != 0) return false;
    size = static_cast<uint64_t>(status.st_size);
    return true;
}

} // namespace

KvfResult kvf_find_file(std::string& name, uint64_t& size) {
    if (name_exists(name, size)) return {kvf_ok, 0, 0};

    name += ".kvf";
    // Always found: at worst it is the '.' just appended.
    const size_t first_dot = name.find('.');
    if (name_exists(name, size)) return {kvf_ok, 0, 0};

    for (const char* extension : other_extensions) {
        name.replace(first_dot, std::string::npos, extension);
        if (name_exists(name, size)) return {kvf_ok, 0, 0};
    }
    name.erase(first_dot);
    return {kvf_not_found, 0, 0};
}

KvfResult kvf_open_file(const std::string& name, int& descriptor) {
    descriptor = -1;
    // Non-blocking so that a FIFO cannot hold the open up.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {kvf_open_failed, 0, errno};

    struct stat status;
    if (fstat(fd, &status) != 0) {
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
