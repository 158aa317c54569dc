#include "output_target.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "temporary_files.h"
#include "terminal_text.h"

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

// The folder part of `path` with its slash ("a/b" gives "a/"), or "".
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder of `path` as a message names it: without its last slash
// (but "/"), "." for the current folder.
std::string folder_name_of(const std::string& path) {
    std::string folder = folder_of(path);
    if (folder.empty()) return ".";
    if (folder.size() > 1) folder.pop_back();
    return folder;
}

// Whether a new file can be made in the folder of `path` and renamed
// there: 0, or the errno that says why not.
int folder_write_error(const std::string& path) {
    const std::string folder = folder_name_of(path);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
    return 0;
}

// A sticky folder lets only the owner of a file, of the folder, or root
// rename over the file.
bool sticky_folder_keeps(const std::string& path, const struct stat& file) {
    struct stat folder;
    if (stat(folder_name_of(path).c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0) {
        return false;
    }
    const uid_t user = geteuid();
    return user != 0 && user != file.st_uid && user != folder.st_uid;
}

OutputTarget folder_refusal(const std::string& path, int error) {
    OutputTarget target = refused(path, error);
    target.refused_folder = folder_name_of(path);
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
    if (target.kind == OutputKind::regular) {
        // Replaced only where the program may write the file itself, as cp
        // writes only there; where the folder cannot take the replacement,
        // the file is written in place.
        if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return refused(path, errno);
        target.in_place = folder_write_error(path) != 0 || sticky_folder_keeps(path, status);
    }
    return target;
}

// Nothing at `path` yet: a new file, where the folder can take one.  A
// folder that is not there is the file's own cause, as open names it.
OutputTarget absent_target(const std::string& path) {
    const int error = folder_write_error(path);
    if (error == ENOENT || error == ENOTDIR) return refused(path, error);
    if (error != 0) return folder_refusal(path, error);
    OutputTarget target{};
    target.kind = OutputKind::absent;
    target.path = path;
    return target;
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
        return errno == ENOENT ? absent_target(name) : refused(name, errno);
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
    if (!target.refused_folder.empty()) {
        return "cannot write into the folder " + stderr_name(target.refused_folder) + ": " +
               std::strerror(target.error);
    }
    return std::strerror(target.error);
}

std::string folder_refusal_text(const OutputTarget& target) {
    return std::string("cannot write into the folder: ") + std::strerror(target.error);
}

bool output_is_written_directly(const OutputTarget& target) {
    return target.kind == OutputKind::stream ||
           (target.kind == OutputKind::regular && target.in_place);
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

int open_output_in_place(const OutputTarget& target, mode_t new_mode, int extra_flags, int& error,
                         bool empty) {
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
    case OutputKind::regular:
        descriptor = ::open(target.path.c_str(), flags | (empty ? O_TRUNC : 0));
        break;
    }
    if (descriptor < 0) error = errno;
    return descriptor;
}

bool empty_output_in_place(int descriptor) {
    struct stat status;
    if (fstat(descriptor, &status) != 0) return false;
    return !S_ISREG(status.st_mode) || ftruncate(descriptor, 0) == 0;
}

bool begin_output_replacement(const OutputTarget& target, const char* temporary_prefix,
                              mode_t new_mode, OutputReplacement& replacement, int& error) {
    error = 0;
    replacement = OutputReplacement{-1, std::string(), target.path, -1};
    if (target.kind == OutputKind::refused) return false;
    if (output_is_written_directly(target)) {
        replacement.descriptor = open_output_in_place(target, new_mode, 0, error);
        return replacement.descriptor >= 0;
    }
    std::string temporary = folder_of(target.path) + temporary_prefix + "-XXXXXX";
    // The termination signals wait until the file is held for removal.
    sigset_t termination, before;
    sigemptyset(&termination);
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&termination, signal_number);
    pthread_sigmask(SIG_BLOCK, &termination, &before);
    const int descriptor = mkostemp(&temporary[0], O_CLOEXEC);
    const int made_error = errno;
    if (descriptor >= 0) replacement.held_slot = hold_temporary_file(temporary.c_str());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (descriptor < 0) {
        error = made_error;
        return false;
    }
    const mode_t mode = target.kind == OutputKind::regular ? target.permissions : new_mode;
    if (fchmod(descriptor, mode) != 0) {
        error = errno;
        ::close(descriptor);
        unlink(temporary.c_str());
        let_go_temporary_file(replacement.held_slot);
        replacement.held_slot = -1;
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
    let_go_temporary_file(replacement.held_slot);
    replacement.held_slot = -1;
    return true;
}

void discard_output_replacement(OutputReplacement& replacement) {
    replacement.descriptor = -1;
    if (!replacement.temporary.empty()) unlink(replacement.temporary.c_str());
    replacement.temporary.clear();
    let_go_temporary_file(replacement.held_slot);
    replacement.held_slot = -1;
}
