// Peak resident size of kvfinfo --json -r over 10 files and over 100,000
// files in folders of 1,000: memory must stay flat in the number of files,
// the larger run within 1 MB of the smaller.  Prints both figures; exits 1
// when the goal is missed.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch_files.h"
#include "child_process.h"

namespace {

long peak_kilobytes_for(const std::string& root, int count) {
    const std::string folder = root + "/" + std::to_string(count);
    mkdir(folder.c_str(), 0755);
    if (make_batch_files(folder, count, 1000).empty()) return -1;
    long peak = -1;
    if (run_process({KVFINFO_PATH, "--json", "-r", folder}, {}, &peak) != 0) return -1;
    return peak;
}

} // namespace

int main() {
    const std::string root = make_batch_root();
    const long small = peak_kilobytes_for(root, 10);
    const long large = peak_kilobytes_for(root, 100000);
    remove_batch_root(root);
    if (small < 0 || large < 0) {
        std::fprintf(stderr, "batch_memory: a run failed\n");
        return 1;
    }
    const bool met = large - small <= 1024;
    std::printf("kvfinfo --json -r peak RSS: 10 files %ld KB, 100000 files %ld KB, "
                "difference %ld KB (goal: at most 1024 KB) %s\n",
                small, large, large - small, met ? "met" : "missed");
    return met ? 0 : 1;
}
