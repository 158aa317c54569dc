// Walking a folder tree for KVF files: depth first, the entries of each
// folder in byte order of their names, one entry at a time.
//
// The walk never follows a symbolic link below the folder it was given:
// each folder is opened relative to its parent with O_NOFOLLOW, each file is
// reached through its folder's descriptor, so a folder swapped for a link
// while the walk runs is never entered.  It keeps its own stack of folders
// (no recursion), builds full paths only to print them (no PATH_MAX), and
// holds a bounded number of folders open whatever the depth: a folder whose
// descriptor was given up is opened again from its nearest open ancestor
// and must still be the folder it was.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

// An open folder shared by the walk and the files it hands out; the last
// reference closes it.  References may be dropped from any thread.
struct FolderHandle;
FolderHandle* folder_handle_share(FolderHandle* handle);
void folder_handle_release(FolderHandle* handle);
int folder_handle_descriptor(const FolderHandle* handle);

enum WalkEntryKind {
    walk_file,              // a regular file with a KVF extension
    walk_unreadable_folder, // a folder that could not be opened or listed (ENOMEM:
                            // its names did not fit in memory)
    walk_out_of_memory,     // the walk found no memory to go on and ended (`path` is
                            // not set: the caller names the folder it walked)
};

struct WalkItem {
    WalkEntryKind kind;
    std::string path;     // the path as printed: the root, then the names below it
    FolderHandle* folder; // walk_file: the folder that holds it (the item's own reference)
    std::string name;     // walk_file: its name in that folder
    int error;            // walk_unreadable_folder: the errno value
    size_t below_root;    // walk_file: where in `path` the part below the root starts
};

// Drops the item's folder reference.
void walk_item_release(WalkItem& item);

struct WalkEntry {
    std::string name;
    unsigned char type; // a DT_ value; DT_UNKNOWN where the file system does not say
};

struct WalkLevel {
    std::string name;               // in the parent folder (the root's: the path given)
    std::vector<WalkEntry> entries; // sorted
    size_t next;                    // the next entry to look at
    size_t path_length;             // length of the walk's path at this level
    FolderHandle* handle;           // null once given up
    dev_t device;
    ino_t inode;
};

// Called after a folder was listed and before one of its entries is looked
// at or opened; lets tests change the tree at that moment.
typedef void (*WalkPause)(void* context, const std::string& path);

// Which regular files the walk hands out, by their name.
typedef bool (*WalkFilter)(const std::string& name);

// A folder the walk never enters (an output folder inside the tree).
struct FolderIdentity {
    dev_t device;
    ino_t inode;
};

struct TreeWalk {
    std::vector<WalkLevel> levels;
    std::string path; // the current folder's path
    std::string root;
    bool started;
    size_t open_limit; // folders the walk keeps open at most
    WalkPause pause;   // null in the programs
    void* pause_context;
    bool entry_types_unknown;            // tests: act as if the file system gave no entry types
    WalkFilter accept;                   // null: has_kvf_extension
    std::vector<FolderIdentity> skipped; // folders never entered
    // Folders open now, the walk's and those its items still hold; the walk
    // must outlive every handle it gave out.
    std::atomic<size_t> open_folders;
};

// Folders the walk keeps open by default, whatever the depth.  Should the
// process run out of descriptors, the walk gives back the shallowest
// level's and keeps fewer from then on.
constexpr size_t walk_default_open_limit = 16;

void tree_walk_start(TreeWalk& walk, const std::string& root);
// The next file or unreadable folder; false when the walk is over.  The
// root itself is opened following links, as the user named it.  Allocation
// failures end the walk with a walk_out_of_memory item.
bool tree_walk_next(TreeWalk& walk, WalkItem& item);
// Closes what the walk holds (a walk may end early).
void tree_walk_end(TreeWalk& walk);

// True when the name ends in ".kvf", ".ozl", ".pmr", ".hyq" or ".zeb" in
// any letter case.
bool has_kvf_extension(const std::string& name);
