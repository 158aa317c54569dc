#include "tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

struct FolderHandle {
    DIR* folder;
    std::atomic<int> references;
    std::atomic<size_t>* open_folders; // the walk's count
};

namespace {

// The names a walk takes by default: the library's file extensions, which
// kvf.h names (the library's own list is internal to it).
const char* const kvf_extensions[] = {".kvf", ".ozl", ".pmr", ".hyq", ".zeb"};

char lower_case(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Takes over `descriptor`; null (the descriptor closed) when it cannot.
FolderHandle* handle_for(TreeWalk& walk, int descriptor) {
    DIR* folder = fdopendir(descriptor);
    if (folder == nullptr) {
        const int error = errno;
        close(descriptor);
        errno = error;
        return nullptr;
    }
    // From malloc, not new: the handle must not depend on which operator
    // new the program has.
    void* block = std::malloc(sizeof(FolderHandle));
    if (block == nullptr) {
        closedir(folder);
        errno = ENOMEM;
        return nullptr;
    }
    FolderHandle* handle = new (block) FolderHandle;
    handle->folder = folder;
    handle->references.store(1, std::memory_order_relaxed);
    handle->open_folders = &walk.open_folders;
    walk.open_folders.fetch_add(1, std::memory_order_relaxed);
    return handle;
}

// The folder's entries, without "." and "..", sorted in byte order; false
// with errno when it cannot be listed.
bool list_entries(FolderHandle* handle, std::vector<WalkEntry>& entries) {
    try {
        errno = 0;
        while (const dirent* entry = readdir(handle->folder)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            entries.push_back(WalkEntry{name, entry->d_type});
            errno = 0;
        }
    } catch (const std::bad_alloc&) {
        entries.clear();
        errno = ENOMEM;
        return false;
    }
    if (errno != 0) return false;
    std::sort(entries.begin(), entries.end(),
              [](const WalkEntry& a, const WalkEntry& b) { return a.name < b.name; });
    return true;
}

void append_name(std::string& path, const std::string& name) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
}

WalkItem unreadable_item(const std::string& path, int error) {
    return WalkItem{walk_unreadable_folder, path, nullptr, std::string(), error, 0};
}

void give_up_handle(WalkLevel& level) {
    folder_handle_release(level.handle);
    level.handle = nullptr;
}

// Gives up the descriptors of the shallowest levels until at most `limit`
// levels hold one; the deepest (current) level always keeps its own.
void trim_open_levels(TreeWalk& walk) {
    size_t open = 0;
    for (auto level = walk.levels.rbegin(); level != walk.levels.rend(); ++level) {
        if (level->handle == nullptr) continue;
        if (++open > walk.open_limit) give_up_handle(*level);
    }
}

// When the process has no descriptor left: gives up the shallowest level's
// (never the current one's) and keeps one level fewer open from then on.
// False when there is none to give.
bool give_back_level(TreeWalk& walk) {
    size_t open = 0;
    WalkLevel* shallowest = nullptr;
    for (size_t i = 0; i + 1 < walk.levels.size(); ++i) {
        if (walk.levels[i].handle == nullptr) continue;
        if (shallowest == nullptr) shallowest = &walk.levels[i];
        ++open;
    }
    if (shallowest == nullptr) return false;
    give_up_handle(*shallowest);
    walk.open_limit = open > 1 ? open : 1;
    return true;
}

// openat, retried while the process is out of descriptors and the walk can
// give one of its own back.
int open_retrying(TreeWalk& walk, int parent, const char* name, int flags) {
    for (;;) {
        const int descriptor = openat(parent, name, flags);
        if (descriptor >= 0 || errno != EMFILE || !give_back_level(walk)) return descriptor;
    }
}

// Opens `name` in `parent` as a folder without following a link; the
// handle and its identity, or null with errno.
FolderHandle* open_folder_at(TreeWalk& walk, int parent, const std::string& name,
                             struct stat& identity) {
    const int descriptor = open_retrying(walk, parent, name.c_str(), folder_flags | O_NOFOLLOW);
    if (descriptor < 0) return nullptr;
    if (fstat(descriptor, &identity) != 0) {
        const int error = errno;
        close(descriptor);
        errno = error;
        return nullptr;
    }
    return handle_for(walk, descriptor);
}

// Makes sure the current level holds a descriptor, opening the levels that
// gave theirs up again from the nearest one that kept it (the root by its
// path).  A level that is no longer the folder it was counts as vanished
// (ENOENT).  On failure, errno and the index of the level that could not be
// reached: it and every level below it are lost.
bool reopen_current_level(TreeWalk& walk, size_t& lost) {
    size_t first = walk.levels.size() - 1;
    if (walk.levels[first].handle != nullptr) return true;
    while (first > 0 && walk.levels[first - 1].handle == nullptr) --first;
    for (size_t i = first; i < walk.levels.size(); ++i) {
        WalkLevel& level = walk.levels[i];
        struct stat identity;
        FolderHandle* handle = nullptr;
        if (i == 0) {
            const int descriptor = open_retrying(walk, AT_FDCWD, walk.root.c_str(), folder_flags);
            if (descriptor >= 0 && fstat(descriptor, &identity) == 0) {
                handle = handle_for(walk, descriptor);
            } else if (descriptor >= 0) {
                close(descriptor);
            }
        } else {
            handle = open_folder_at(walk, folder_handle_descriptor(walk.levels[i - 1].handle),
                                    level.name, identity);
        }
        if (handle != nullptr &&
            (identity.st_dev != level.device || identity.st_ino != level.inode)) {
            folder_handle_release(handle);
            handle = nullptr;
            errno = ENOENT;
        }
        if (handle == nullptr) {
            lost = i;
            return false;
        }
        level.handle = handle;
        // A long chain is opened with few descriptors at a time.
        if (i >= walk.open_limit) give_up_handle(walk.levels[i - walk.open_limit]);
    }
    trim_open_levels(walk);
    return true;
}

// Enters a folder just opened: lists it and makes it the current level.
// False with errno when it cannot be listed.
// False with errno when it cannot be listed (ENOMEM: when its names do not
// fit in memory); the handle is released then.
bool enter_folder(TreeWalk& walk, FolderHandle* handle, const std::string& name,
                  const struct stat& identity) {
    try {
        WalkLevel level{name, {}, 0, walk.path.size(), handle, identity.st_dev, identity.st_ino};
        if (!list_entries(handle, level.entries)) {
            const int error = errno;
            folder_handle_release(handle);
            errno = error;
            return false;
        }
        walk.levels.push_back(std::move(level));
    } catch (const std::bad_alloc&) {
        folder_handle_release(handle);
        errno = ENOMEM;
        return false;
    }
    trim_open_levels(walk);
    return true;
}

// Leaves the current level.  A parent that gave up its descriptor gets one
// again through the child's "..", when that is still the folder it was,
// so that climbing out of a deep tree costs one open a level.
void leave_level(TreeWalk& walk) {
    WalkLevel& leaving = walk.levels.back();
    if (walk.levels.size() > 1 && leaving.handle != nullptr) {
        WalkLevel& parent = walk.levels[walk.levels.size() - 2];
        if (parent.handle == nullptr && parent.next < parent.entries.size()) {
            struct stat identity;
            FolderHandle* handle =
                open_folder_at(walk, folder_handle_descriptor(leaving.handle), "..", identity);
            if (handle != nullptr && identity.st_dev == parent.device &&
                identity.st_ino == parent.inode) {
                parent.handle = handle;
            } else {
                folder_handle_release(handle);
            }
        }
    }
    give_up_handle(walk.levels.back());
    walk.levels.pop_back();
    if (!walk.levels.empty()) walk.path.resize(walk.levels.back().path_length);
}

// The entry's kind from the listing, or from fstatat where the file system
// does not say.
unsigned char entry_type(const TreeWalk& walk, int folder, const WalkEntry& entry) {
    if (entry.type != DT_UNKNOWN && !walk.entry_types_unknown) return entry.type;
    struct stat status;
    if (fstatat(folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    if (S_ISREG(status.st_mode)) return DT_REG;
    if (S_ISDIR(status.st_mode)) return DT_DIR;
    if (S_ISLNK(status.st_mode)) return DT_LNK;
    return DT_UNKNOWN;
}

bool start_root(TreeWalk& walk, WalkItem& item) {
    walk.started = true;
    walk.path = walk.root;
    const int descriptor = open_retrying(walk, AT_FDCWD, walk.root.c_str(), folder_flags);
    struct stat identity;
    FolderHandle* handle = nullptr;
    if (descriptor >= 0 && fstat(descriptor, &identity) == 0) {
        handle = handle_for(walk, descriptor);
    } else if (descriptor >= 0) {
        const int error = errno;
        close(descriptor);
        errno = error;
    }
    if (handle == nullptr || !enter_folder(walk, handle, walk.root, identity)) {
        item = unreadable_item(walk.root, errno);
        return true;
    }
    return false;
}

} // namespace

FolderHandle* folder_handle_share(FolderHandle* handle) {
    handle->references.fetch_add(1, std::memory_order_relaxed);
    return handle;
}

void folder_handle_release(FolderHandle* handle) {
    if (handle == nullptr) return;
    if (handle->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    closedir(handle->folder);
    handle->open_folders->fetch_sub(1, std::memory_order_relaxed);
    handle->~FolderHandle();
    std::free(handle);
}

int folder_handle_descriptor(const FolderHandle* handle) { return dirfd(handle->folder); }

void walk_item_release(WalkItem& item) {
    folder_handle_release(item.folder);
    item.folder = nullptr;
}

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

void tree_walk_start(TreeWalk& walk, const std::string& root) {
    tree_walk_end(walk);
    walk.root = root;
    walk.path.clear();
    walk.started = false;
    if (walk.open_limit == 0) walk.open_limit = walk_default_open_limit;
}

namespace {

bool is_skipped(const TreeWalk& walk, const struct stat& identity) {
    for (const FolderIdentity& folder : walk.skipped) {
        if (folder.device == identity.st_dev && folder.inode == identity.st_ino) return true;
    }
    return false;
}

bool accepted(const TreeWalk& walk, const std::string& name) {
    return walk.accept != nullptr ? walk.accept(name) : has_kvf_extension(name);
}

// Where the part of a path below the root starts: past the root and the
// slash after it.
size_t below_root(const TreeWalk& walk) {
    return walk.root.empty() || walk.root.back() == '/' ? walk.root.size() : walk.root.size() + 1;
}

bool next_item(TreeWalk& walk, WalkItem& item) {
    if (!walk.started && start_root(walk, item)) return true;
    while (!walk.levels.empty()) {
        if (walk.levels.back().next == walk.levels.back().entries.size()) {
            leave_level(walk);
            continue;
        }
        const size_t index = walk.levels.back().next++;
        std::string child = walk.path;
        append_name(child, walk.levels.back().entries[index].name);
        if (walk.pause != nullptr) walk.pause(walk.pause_context, child);
        size_t lost = 0;
        if (!reopen_current_level(walk, lost)) {
            // A folder on the way vanished or changed since it was listed:
            // what is left of it cannot be reached.
            const int error = errno;
            item = unreadable_item(walk.path.substr(0, walk.levels[lost].path_length), error);
            while (walk.levels.size() > lost) leave_level(walk);
            return true;
        }
        WalkLevel& level = walk.levels.back();
        const WalkEntry& entry = level.entries[index];
        const int folder = folder_handle_descriptor(level.handle);
        const unsigned char type = entry_type(walk, folder, entry);
        if (type == DT_DIR) {
            const std::string name = entry.name;
            const size_t parent_length = walk.path.size();
            walk.path = child;
            struct stat identity;
            FolderHandle* handle = open_folder_at(walk, folder, name, identity);
            if (handle != nullptr && is_skipped(walk, identity)) {
                folder_handle_release(handle);
                walk.path.resize(parent_length);
                continue;
            }
            if (handle == nullptr || !enter_folder(walk, handle, name, identity)) {
                item = unreadable_item(child, errno);
                walk.path.resize(parent_length);
                return true;
            }
        } else if (type == DT_REG && accepted(walk, entry.name)) {
            item = WalkItem{walk_file,  child, folder_handle_share(level.handle),
                            entry.name, 0,     below_root(walk)};
            return true;
        }
    }
    return false;
}

} // namespace

bool tree_walk_next(TreeWalk& walk, WalkItem& item) {
    try {
        return next_item(walk, item);
    } catch (const std::bad_alloc&) {
        // No memory to go on (a path, a name): the walk ends here, holding
        // nothing; the caller names the folder it was given.
        tree_walk_end(walk);
        walk_item_release(item);
        item.kind = walk_out_of_memory;
        item.error = ENOMEM;
        return true;
    }
}

void tree_walk_end(TreeWalk& walk) {
    while (!walk.levels.empty()) {
        give_up_handle(walk.levels.back());
        walk.levels.pop_back();
    }
    walk.started = true;
}
