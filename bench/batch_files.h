// Folders of small extended KVF files for the batch benchmarks: `count`
// files in folders of at most `per_folder`, each a hard link to one file.
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kvf_builder.h"

// A fresh folder under /tmp, or "" when none can be made.
inline std::string make_batch_root() {
    char pattern[] = "/tmp/kvf-batch-XXXXXX";
    return mkdtemp(pattern) != nullptr ? pattern : "";
}

// Removes the folder and everything in it.
inline void remove_batch_root(const std::string& root) {
    nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int, FTW*) { return std::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// Makes <root>/dNNN/fNNNNNN.kvf and returns the folders made.  The first
// file of each folder is written, the others are hard links to it (a file
// system allows only so many links to one file), or with `distinct` files
// of their own, as an archive has them (threads opening one inode contend
// for it).
inline std::vector<std::string> make_batch_files(const std::string& root, int count, int per_folder,
                                                 bool distinct = false) {
    std::vector<std::string> folders;
    KvfFixture fixture = extended_fixture();
    fixture.extension->author_name = "batch";
    fixture.extension->software_id = "bench";
    fixture.stamp = KvfFixtureStamp{2, 2, {}};
    fixture.developer_area = developer_directory(1);
    std::string first;
    char name[64];
    for (int i = 0; i < count; ++i) {
        if (i % per_folder == 0) {
            std::snprintf(name, sizeof name, "/d%03d", i / per_folder);
            folders.push_back(root + name);
            mkdir(folders.back().c_str(), 0755);
        }
        std::snprintf(name, sizeof name, "/f%06d.kvf", i);
        const std::string path = folders.back() + name;
        if (i % per_folder == 0 || distinct) {
            write_kvf(path, fixture);
            first = path;
        } else if (link(first.c_str(), path.c_str()) != 0) {
            std::perror("link");
            return {};
        }
    }
    return folders;
}
