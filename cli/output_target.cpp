#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char dangling_link[] = "a dangling symbolic link, not written through";

OutputTarget refused(const std::string& name, int error, const char* text = nullptr) {
    OutputTarget target{};
    target.kind = OutputKind::refused;
    target.path = name;
    target.error = error;
    target.refusal = text;
    return target;
}

// Sorts what stat() found.
OutputTarget from_status(const std::string& path, const struct stat& status) {
    if (S_ISDIR(status.st_mode)) return refused(path, EISDIR);
    OutputTarget target{};
    target.kind = S_ISREG(status.st_mode) ? OutputKind::regular : OutputKind::stream;
    target.path = path;
    target.device = status.st_dev;
    target.inode = status.st_ino;
    target.permissions = status.st_mode & 0777;
    return target;
}

// The folder part of `path` with its slash ("a/b" gives "a/"), or "".
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Opens a stream target as it is; the open must find the same kind of file
// that was classified (no regular file or folder slipped in meanwhile).
int open_stream(const OutputTarget& target, int extra_flags, int& error) {
    const int descriptor =
        ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | extra_flags);
    if (descriptor < 0) {
        error = errno;
        return -1;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
        error = EEXIST;
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

OutputTarget classify_output(const std::string& name) {
    struct stat status;
    if (lstat(name.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            OutputTarget target{};
            target.kind = OutputKind::absent;
            target.path = name;
            return target;
        }
        return refused(name, errno);
    }
    if (!S_ISLNK(status.st_mode)) return from_status(name, status);

    // A symbolic link: what it finally leads to decides, and is what gets
    // written; a link that leads nowhere is refused, as cp refuses it.
    if (stat(name.c_str(), &status) != 0) {
        return errno == ENOENT ? refused(name, 0, dangling_link) : refused(name, errno);
    }
    char* resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) return refused(name, errno);
    const std::string final_path = resolved;
    std::free(resolved);
    return from_status(final_path, status);
}

std::string output_cause(const OutputTarget& target) {
    if (target.kind == OutputKind::refused && target.refusal != nullptr) return target.refusal;
    return std::strerror(target.error);
}

bool output_is_open_file(const OutputTarget& target, int descriptor) {
    if (target.kind != OutputKind::regular && target.kind != OutputKind::stream) return false;
    struct stat status;
    return fstat(descriptor, &status) == 0 && status.st_dev == target.device &&
           status.st_ino == target.inode;
}

mode_t mode_less_umask(mode_t mode) {
    const mode_t mask = umask(0);
    umask(mask);
    return mode & ~mask;
}

int open_output_in_place(const OutputTarget& target, mode_t new_mode, int extra_flags, int& error) {
    error = 0;
    const int flags = O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | extra_flags;
    int descriptor = -1;
    switch (target.kind) {
    case OutputKind::refused: return -1;
    case OutputKind::stream: return open_stream(target, extra_flags, error);
    case OutputKind::absent:
        // Created here and now: whatever appeared meanwhile is not ours.
        descriptor = ::open(target.path.c_str(), flags | O_CREAT | O_EXCL, new_mode);
        break;
    case OutputKind::regular: descriptor = ::open(target.path.c_str(), flags | O_TRUNC); break;
    }
    if (descriptor < 0) error = errno;
    return descriptor;
}

bool begin_output_replacement(const OutputTarget& target, const char* temporary_prefix,
                              mode_t new_mode, OutputReplacement& replacement, int& error) {
    error = 0;
    replacement = OutputReplacement{-1, std::string(), target.path};
    if (target.kind == OutputKind::refused) return false;
    if (target.kind == OutputKind::stream) {
        replacement.descriptor = open_stream(target, 0, error);
        return replacement.descriptor >= 0;
    }
    std::string temporary = folder_of(target.path) + temporary_prefix + "-XXXXXX";
    const int descriptor = mkostemp(&temporary[0], O_CLOEXEC);
    if (descriptor < 0) {
        error = errno;
        return false;
    }
    const mode_t mode = target.kind == OutputKind::regular ? target.permissions : new_mode;
    if (fchmod(descriptor, mode) != 0) {
        error = errno;
        ::close(descriptor);
        unlink(temporary.c_str());
        return false;
    }
    replacement.descriptor = descriptor;
    replacement.temporary = temporary;
    return true;
}

bool commit_output_replacement(OutputReplacement& replacement, int& error) {
    error = 0;
    replacement.descriptor = -1;
    if (replacement.temporary.empty()) return true;
    if (std::rename(replacement.temporary.c_str(), replacement.path.c_str()) != 0) {
        error = errno;
        discard_output_replacement(replacement);
        return false;
    }
    replacement.temporary.clear();
    return true;
}

void discard_output_replacement(OutputReplacement& replacement) {
    replacement.descriptor = -1;
    if (!replacement.temporary.empty()) unlink(replacement.temporary.c_str());
    replacement.temporary.clear();
}
