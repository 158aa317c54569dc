/*
 * Turns the operands and list records of a run into BatchItem values and hands them to batch_add
 * one at a time, on the calling thread. A name passes through add_batch_path, which queues it as
 * it is or, with -r and a folder, has walk_tree drain the walk kept in BatchInputs. False comes
 * only from a refused batch_add and travels up to stop the loops; a path outside the shard counts
 * as success.
 */
#include "batch_inputs.h"

#include <sched.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace {

BatchItem plain_item(BatchItemKind kind, std::string path, int error = 0) {
    return BatchItem{kind, std::move(path), nullptr, std::string(), error, 0, 0};
}

// The line of a PATH or walk step that found no memory to go on: the
// problem alone.  Should even that find no memory, the PATH is named on
// standard error instead.
bool add_out_of_memory(BatchInputs& inputs, const char* path, const char* message) {
    // Building the item copies the path and message, which can run out of memory again. The
    // fallback sets other_failure because no item is counted for batch_all_succeeded to see, and
    // returns true so the run goes on.
    try {
        if (!path_in_shard(inputs.options->shard, path)) return true;
        return batch_add(*inputs.batch,
                         BatchItem{batch_out_of_memory, path, nullptr, message, 0, 0, 0});
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: no memory for the line of %s\n", inputs.program, path);
        inputs.batch->other_failure = true;
        return true;
    }
}

// The path is copied only inside the try, so if that fails the caller's string is still there for
// the out-of-memory line.
bool add_item(BatchInputs& inputs, BatchItemKind kind, const std::string& path, int error = 0) {
    if (!path_in_shard(inputs.options->shard, path)) return true;
    try {
        return batch_add(*inputs.batch, plain_item(kind, path, error));
    } catch (const std::bad_alloc&) {
        return add_out_of_memory(inputs, path.c_str(), "no memory to examine the file");
    }
}

// Waits for the oldest items while those in the window hold more folders
// open than they may.
void bound_open_folders(BatchInputs& inputs) {
    // With an open_limit of 100 and 50 folders in flight, waiting starts at the 151st open folder.
    // batch_write_oldest returns false when nothing is in flight or there are no workers, which
    // ends the loop even if the count stays high.
    const size_t most = inputs.walk.open_limit + inputs.folders_in_flight;
    while (inputs.walk.open_folders.load(std::memory_order_relaxed) > most &&
           batch_write_oldest(*inputs.batch)) {}
}

// Hands every file below the folder to the batch; false once the output
// failed.
bool walk_tree(BatchInputs& inputs, const std::string& folder) {
    try {
        tree_walk_start(inputs.walk, folder);
    } catch (const std::bad_alloc&) {
        return add_item(inputs, batch_unreadable_folder, folder, ENOMEM);
    }
    WalkItem item{};
    bool going = true;
    while (going && tree_walk_next(inputs.walk, item)) {
        if (!path_in_shard(inputs.options->shard, item.path)) {
            walk_item_release(item);
            continue;
        }
        if (item.kind == walk_file) {
            bound_open_folders(inputs);
            going = batch_add(*inputs.batch,
                              BatchItem{batch_folder_file, std::move(item.path), item.folder,
                                        std::move(item.name), 0, item.below_root, 0});
            // The batch now owns this reference and releases it after the examination, so the
            // walk's item must not keep it.
            item.folder = nullptr;
        } else if (item.kind == walk_out_of_memory) {
            going = add_item(inputs, batch_unreadable_folder, folder, ENOMEM);
        } else {
            going = add_item(inputs, batch_unreadable_folder, item.path, item.error);
        }
    }
    tree_walk_end(inputs.walk);
    return going;
}

bool is_folder(const std::string& name) {
    struct stat status;
    return stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

bool add_batch_path(BatchInputs& inputs, const char* path, bool listed) {
    std::string name;
    try {
        name = path;
        // Compared before any stat, so "-" is never taken for a folder, even with -r.
        if (name == "-")
            return add_item(inputs, listed ? batch_list_dash : batch_standard_input, name);
        if (!inputs.options->recursive) return add_item(inputs, batch_named_file, name);
        // With -r a folder must be known as one: one stat for a name that
        // exists as given, the lookup's trial names only for one that does
        // not.
        struct stat status;
        const bool exists = stat(name.c_str(), &status) == 0;
        bool folder = exists && S_ISDIR(status.st_mode);
        if (!exists && inputs.find_by_trial_names != nullptr) {
            // The lookup may rewrite its argument, so it gets a copy; unless that ends at a
            // folder, the name is queued as given.
            std::string found = name;
            folder = inputs.find_by_trial_names(found) && is_folder(found);
            if (folder) name = found;
        }
        if (folder) return walk_tree(inputs, name);
    } catch (const std::bad_alloc&) {
        return add_out_of_memory(inputs, path, "no memory to look up the name");
    }
    return add_item(inputs, batch_named_file, name);
}

bool add_listed_paths(BatchInputs& inputs, PathList& list) {
    std::string path;
    for (;;) {
        PathRecord record = path_list_over;
        try {
            record = path_list_next(list, path);
        } catch (const std::bad_alloc&) {
            // The message below prints errno, which bad_alloc does not set reliably.
            errno = ENOMEM;
            record = path_list_failed;
        }
        bool going = true;
        switch (record) {
        case path_record: going = add_batch_path(inputs, path.c_str(), true); break;
        case path_record_too_long: going = add_item(inputs, batch_name_too_long, path); break;
        case path_list_over: return true;
        case path_list_failed:
            std::fprintf(stderr, "%s: --files-from %s: %s\n", inputs.program,
                         inputs.options->files_from.c_str(), std::strerror(errno));
            inputs.batch->other_failure = true;
            // True says only that output still works; other_failure carries the error, and items
            // already queued keep their lines.
            return true;
        }
        if (!going) return false;
    }
}

// Counts the affinity mask, not the CPUs installed: bound to 4 of 16, it gives 4. A failed call or
// an empty set gives 1, so the result is never 0.
unsigned available_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1u;
}
