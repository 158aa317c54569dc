#include "folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

namespace {

const char* const kvf_extensions[] = {".kvf", ".ozl", ".pmr", ".hyq", ".zeb"};

struct FolderEntry {
    std::string name;
    unsigned char type; // a DT_ value
};

char lower_case(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string join_path(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The folder's entries, without "." and "..", sorted; false with errno
// when it cannot be listed, ENOMEM when its names do not fit in memory.
// The folder is closed before its subfolders are entered, so a deep tree
// holds one descriptor at a time.
bool list_folder(const std::string& folder, FolderReader read_entry,
                 std::vector<FolderEntry>& entries) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    int error = 0;
    try {
        errno = 0;
        while (const dirent* entry = read_entry(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") entries.push_back(FolderEntry{name, entry->d_type});
            errno = 0;
        }
        error = errno;
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    closedir(dir);
    if (error != 0) {
        entries.clear();
        errno = error;
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
}

// The entry's kind from the listing, or from lstat where the file system
// does not say.
unsigned char entry_type(const std::string& path, unsigned char listed) {
    if (listed != DT_UNKNOWN) return listed;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return DT_UNKNOWN;
    if (S_ISREG(status.st_mode)) return DT_REG;
    if (S_ISDIR(status.st_mode)) return DT_DIR;
    if (S_ISLNK(status.st_mode)) return DT_LNK;
    return DT_UNKNOWN;
}

} // namespace

bool has_kvf_extension(const std::string& name) {
    for (const char* extension : kvf_extensions) {
        const size_t length = 4;
        if (name.size() < length) continue;
        if (std::equal(extension, extension + length, name.end() - length,
                       [](char e, char c) { return e == lower_case(c); })) {
            return true;
        }
    }
    return false;
}

bool walk_folder(const std::string& folder, WalkVisitor visit, void* context,
                 FolderReader read_entry) {
    std::vector<FolderEntry> entries;
    if (!list_folder(folder, read_entry, entries)) {
        return visit(context, folder, walk_unreadable_folder, errno);
    }
    for (const FolderEntry& entry : entries) {
        std::string path;
        try {
            path = join_path(folder, entry.name);
        } catch (const std::bad_alloc&) {
            if (!visit(context, folder, walk_out_of_memory, ENOMEM)) return false;
            continue;
        }
        const unsigned char type = entry_type(path, entry.type);
        if (type == DT_DIR) {
            if (!walk_folder(path, visit, context, read_entry)) return false;
        } else if (type == DT_REG && has_kvf_extension(entry.name)) {
            if (!visit(context, path, walk_file, 0)) return false;
        }
    }
    return true;
}
