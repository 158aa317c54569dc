#include "batch/kvfinfo_modes.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "batch/batch_run.h"
#include "command_line.h"
#include "batch/file_examination.h"
#include "reader/lookup.h"
#include "batch/output_buffer.h"
#include "batch/path_list.h"
#include "batch/path_shard.h"
#include "batch/tree_walk.h"

namespace {

// The state of one run.
struct ModeRun {
    KvfinfoOptions options;
    OutputBuffer output;
    ExaminationSettings settings;
    BatchRun batch;
    TreeWalk walk;
};

// The line of a PATH or walk step that found no memory to go on: the
// problem alone.  Should even that find no memory, the PATH is named on
// standard error instead.
bool add_out_of_memory(ModeRun& run, const char* path, const char* message) {
    try {
        if (!path_in_shard(run.options.shard, path)) return true;
        return batch_add(run.batch, BatchItem{batch_out_of_memory, path, nullptr, message, 0});
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kvfinfo: no memory for the line of %s\n", path);
        run.batch.all_valid = false;
        return true;
    }
}

// `given`: for a named file, the name given when the lookup found another.
bool add_item(ModeRun& run, BatchItemKind kind, const std::string& path, int error = 0,
              const std::string& given = std::string()) {
    if (!path_in_shard(run.options.shard, path)) return true;
    try {
        return batch_add(run.batch, BatchItem{kind, path, nullptr, given, error});
    } catch (const std::bad_alloc&) {
        return add_out_of_memory(run, path.c_str(), "no memory to examine the file");
    }
}

// Hands every file below the folder to the batch; false once the output
// failed.
bool walk_tree(ModeRun& run, const std::string& folder) {
    try {
        tree_walk_start(run.walk, folder);
    } catch (const std::bad_alloc&) {
        return add_item(run, batch_unreadable_folder, folder, ENOMEM);
    }
    WalkItem item{};
    bool going = true;
    while (going && tree_walk_next(run.walk, item)) {
        if (!path_in_shard(run.options.shard, item.path)) {
            walk_item_release(item);
            continue;
        }
        if (item.kind == walk_file) {
            going = batch_add(run.batch, BatchItem{batch_folder_file, std::move(item.path),
                                                   item.folder, std::move(item.name), 0});
            item.folder = nullptr;
        } else if (item.kind == walk_out_of_memory) {
            going = add_item(run, batch_unreadable_folder, folder, ENOMEM);
        } else {
            going = add_item(run, batch_unreadable_folder, item.path, item.error);
        }
    }
    tree_walk_end(run.walk);
    return going;
}

bool is_folder(const std::string& name) {
    struct stat status;
    return stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// One PATH of the command line or the list: found with the lookup, or
// walked.  False once the output failed.
bool examine_argument(ModeRun& run, const char* argument) {
    std::string given, name;
    bool found = false, folder = false;
    try {
        given = argument;
        if (given == "-") return add_item(run, batch_standard_input, given);
        name = given;
        // One stat for a name that exists as given; the lookup's trial
        // names only for one that does not.
        struct stat status;
        if (stat(name.c_str(), &status) == 0) {
            found = true;
            folder = S_ISDIR(status.st_mode);
        } else {
            uint64_t size = 0;
            found = find_by_name(lookup_file_name, name, size).status == KVF_OK;
            folder = found && is_folder(name);
        }
        folder = folder && run.options.recursive;
    } catch (const std::bad_alloc&) {
        return add_out_of_memory(run, argument, "no memory to look up the name");
    }
    if (!found) return add_item(run, batch_not_found, given);
    if (folder) return walk_tree(run, name);
    return add_item(run, batch_named_file, name, 0, name != given ? given : std::string());
}

// The number of CPUs the process may run on.
unsigned available_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1u;
}

// A reader that went away (a closed pipe) is status 1 without a line, as
// a pipeline's reader that stopped early wants; any other failed write is
// named.
int finish(ModeRun& run, int status) {
    if (!output_flush(run.output)) {
        if (run.output.error != EPIPE) {
            std::fprintf(stderr, "kvfinfo: cannot write the output: %s\n",
                         std::strerror(run.output.error));
        }
        status = status_not_all_valid;
    }
    return status;
}

int examine_all(ModeRun& run, int argc, char** argv) {
    PathList list{};
    if (!run.options.files_from.empty() &&
        !path_list_open(list, run.options.files_from, run.options.null_separated)) {
        std::fputs(usage_error_line("kvfinfo", "--files-from " + run.options.files_from + ": " +
                                                   std::strerror(errno))
                       .c_str(),
                   stderr);
        return status_usage_error;
    }
    const unsigned jobs = run.options.jobs != 0 ? run.options.jobs : available_cpus();
    batch_start(run.batch, jobs, examine_batch_item, &run.settings, run.output);
    bool going = true;
    for (int i = run.options.first_path; going && i < argc; ++i)
        going = examine_argument(run, argv[i]);
    if (!run.options.files_from.empty()) {
        std::string path;
        while (going && path_list_next(list, path)) going = examine_argument(run, path.c_str());
        if (going && errno != 0) {
            std::fprintf(stderr, "kvfinfo: --files-from %s: %s\n", run.options.files_from.c_str(),
                         std::strerror(errno));
            run.batch.all_valid = false;
        }
        path_list_close(list);
    }
    batch_finish(run.batch);
    return finish(run, run.batch.all_valid ? status_all_valid : status_not_all_valid);
}

int run_mode(ModeRun& run, int argc, char** argv) {
    switch (run.options.mode) {
    case mode_usage_error: std::fputs(run.options.error.c_str(), stderr); return status_usage_error;
    case mode_help:
        output_text(run.output, kvfinfo_help_text);
        return finish(run, status_all_valid);
    case mode_version:
        output_text(run.output, version_line("kvfinfo"));
        return finish(run, status_all_valid);
    case mode_json:
    case mode_check: break;
    }
    return examine_all(run, argc, argv);
}

} // namespace

int kvfinfo_modes_main(int argc, char** argv) {
    ModeRun run{};
    run.options = parse_kvfinfo_options(argc, argv);
    run.output = output_buffer(1);
    run.settings = ExaminationSettings{run.options.mode, run.options.tables, run.options.quick,
                                       isatty(1) == 1};
    // A closed pipe is a failed write, reported like any other.
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    const int status = run_mode(run, argc, argv);
    std::signal(SIGPIPE, previous);
    return status;
}

KvfVerdict report_memory_file(std::string& out, const std::string& path, const uint8_t* data,
                              size_t size, KvfinfoMode mode, bool tables) {
    FileCheck check{};
    check.check_image_data = true;
    check_memory(check, data, size, tables);
    const KvfVerdict verdict = append_report_line(out, path, std::string(), check,
                                                  ExaminationSettings{mode, tables, false, false});
    release_file_check(check);
    return verdict;
}
