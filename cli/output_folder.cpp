/*
 * Prepares the folders that outputs go into. prepare_output_folder works on a path the user gave
 * and follows links in it, while make_folders_below descends from an open folder descriptor and
 * refuses links at each level below it. Both report failure through a cause text.
 */
#include "output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool is_folder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// mkdir -p: each missing folder along the path, the last one included.
bool make_folders(const std::string& folder, int& error) {
    // Starting at 1 skips a leading slash. "a/b/c" tries "a", "a/b", then "a/b/c", where `end` is
    // npos and substr takes the whole path.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        // EEXIST is accepted because parents usually exist already and another process may create
        // one meanwhile; the check after the loop settles whether the result is a folder.
        if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = errno;
            return false;
        }
        if (end == std::string::npos) break;
    }
    // Something that is not a folder took the name (a dangling link).
    if (!is_folder(folder)) {
        error = EEXIST;
        return false;
    }
    return true;
}

} // namespace

bool prepare_output_folder(const std::string& folder, std::string& cause) {
    struct stat status;
    if (stat(folder.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) {
            cause = "not a folder";
            return false;
        }
    } else {
        int error = errno;
        struct stat link;
        // stat follows the link and finds nothing, while lstat sees the link itself: that pair of
        // results identifies a dangling link.
        if (error == ENOENT && lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            cause = "cannot create the folder: a dangling symbolic link, not written through";
            return false;
        }
        // Only a missing folder is worth creating. Any other error, such as a denied search, is
        // reported as it is; when creation fails, make_folders replaces `error` with its own
        // cause.
        if (error != ENOENT || !make_folders(folder, error)) {
            cause = std::string("cannot create the folder: ") + std::strerror(error);
            return false;
        }
    }
    // Creating a file needs both write and search permission on the folder. AT_EACCESS tests the
    // effective user, the one that file creation will use, rather than the real user.
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        cause = std::string("cannot write into the folder: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool make_folders_below(const std::string& folder, const std::string& relative,
                        std::string& cause) {
    // `level` is the descriptor of the deepest folder reached; each pass replaces it with the next
    // one, and every way out closes it.
    int level = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    while (level >= 0 && start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string name = relative.substr(start, end - start);
        start = end + 1;
        // Doubled or trailing slashes give empty names, so "a//b" makes the same folders as "a/b".
        if (name.empty()) continue;
        if (mkdirat(level, name.c_str(), 0777) != 0 && errno != EEXIST) {
            cause = "cannot create the folder " + folder + "/" + relative.substr(0, end) + ": " +
                    std::strerror(errno);
            close(level);
            return false;
        }
        // mkdirat's EEXIST does not say what holds the name, so this open decides: a link or a
        // plain file fails here.
        const int inner =
            openat(level, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before close, which may overwrite errno.
        const int error = errno;
        close(level);
        if (inner < 0) {
            cause = "cannot create the folder " + folder + "/" + relative.substr(0, end) + ": " +
                    (error == ELOOP || error == ENOTDIR ? std::string("not a folder")
                                                        : std::strerror(error));
            return false;
        }
        level = inner;
    }
    // Only a failed first open gets here with a negative level, so errno is still that open's.
    if (level < 0) {
        cause = std::string("cannot open the folder ") + folder + ": " + std::strerror(errno);
        return false;
    }
    close(level);
    return true;
}
