// Walking a folder for KVF files: depth first, the entries of each folder
// in byte order of their names.
#pragma once

#include <dirent.h>

#include <string>

enum WalkEntryKind {
    walk_file,               // a regular file with a KVF extension
    walk_unreadable_folder,  // a folder that could not be listed
    walk_out_of_memory,      // an entry of the folder whose name found no memory
};

// Called for each entry found; `path` is the folder for the last two kinds,
// `error` the errno value of an unreadable folder.  Returning false stops
// the walk.
typedef bool (*WalkVisitor)(void* context, const std::string& path, WalkEntryKind kind, int error);

// Reads a folder's next entry, as readdir does.
typedef dirent* (*FolderReader)(DIR* folder);

// Visits every regular file below `folder` whose name ends in ".kvf",
// ".ozl", ".pmr", ".hyq" or ".zeb" in any letter case, and every folder
// that cannot be listed, `folder` included.  Symbolic links and other
// kinds of entries are skipped; an entry whose kind the listing does not
// give (DT_UNKNOWN, as some file systems list every entry) is looked at
// with lstat.  Returns false as soon as the visitor returns false, without
// visiting anything more.  The entries come from `read_entry`.
bool walk_folder(const std::string& folder, WalkVisitor visit, void* context,
                 FolderReader read_entry = readdir);

// True when the name ends in one of the extensions above.
bool has_kvf_extension(const std::string& name);
