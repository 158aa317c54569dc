// Walking a folder for KVF files: depth first, the entries of each folder
// in byte order of their names.
#pragma once

#include <string>

enum WalkEntryKind {
    walk_file,               // a regular file with a KVF extension
    walk_unreadable_folder,  // a folder that could not be listed
};

// Called for each entry found; `error` is the errno value for an
// unreadable folder.  Returning false stops the walk.
typedef bool (*WalkVisitor)(void* context, const std::string& path, WalkEntryKind kind, int error);

// Visits every regular file below `folder` whose name ends in ".kvf",
// ".ozl", ".pmr", ".hyq" or ".zeb" in any letter case, and every folder
// that cannot be listed, `folder` included.  Symbolic links and other
// kinds of entries are skipped.  Returns false when the visitor stopped it.
bool walk_folder(const std::string& folder, WalkVisitor visit, void* context);

// True when the name ends in one of the extensions above.
bool has_kvf_extension(const std::string& name);
