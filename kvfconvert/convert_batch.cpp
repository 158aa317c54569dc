#include "convert_batch.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch_inputs.h"
#include "batch_run.h"
#include "descriptor_budget.h"
#include "kvfconvert_run.h"
#include "output_buffer.h"
#include "output_folder.h"
#include "output_names.h"
#include "path_list.h"
#include "terminal_text.h"

namespace {

// Freed memory a batch of several jobs keeps for later files.
constexpr int kept_free_memory = 16 * 1024 * 1024;

// The outputs claimed in the run (see OutputClaim), by path.  A walked
// file's output is known from its name, and claimed as it is added, in
// order; any other item's is known once its FILE is found, and until then
// later items wait for it.  An item writes once no earlier item may still
// claim its output and no earlier one wrote it (they are waited for while
// they write it).  So the refusals are those of one job, in any order of
// the jobs, and a walk alone never waits.
struct OutputClaims {
    enum State { pending, written, not_written };
    struct Claim {
        size_t sequence;
        std::string file;
        State state;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::set<size_t> unknown; // items whose output is not known yet
    std::unordered_map<std::string, std::vector<Claim>> by_path;
};

OutputClaims::Claim* claim_of(std::vector<OutputClaims::Claim>& list, size_t sequence) {
    for (OutputClaims::Claim& claim : list) {
        if (claim.sequence == sequence) return &claim;
    }
    return nullptr;
}

// What every worker shares.
struct ConvertWork {
    const OutputRun* run;
    ConvertSettings settings;
    OutputClaims* claims;
    // Some item had a message (a run whose standard error was closed at
    // start then ends with status 1).
    std::atomic<bool>* reported;
};

// A worker's own copy of the run, its messages going to the item's line,
// and the item it works on, for the claims.
struct ConvertWorker {
    OutputRun run;
    OutputClaims* claims;
    size_t sequence;
    std::string claimed;
    OutputClaim claim;
};

bool claim_output(void* context, const std::string& path, const std::string& file,
                  std::string& earlier) {
    ConvertWorker& worker = *static_cast<ConvertWorker*>(context);
    OutputClaims& claims = *worker.claims;
    std::unique_lock<std::mutex> guard(claims.lock);
    std::vector<OutputClaims::Claim>& list = claims.by_path[path];
    if (claim_of(list, worker.sequence) == nullptr)
        list.push_back(OutputClaims::Claim{worker.sequence, file, OutputClaims::pending});
    worker.claimed = path;
    if (claims.unknown.erase(worker.sequence) != 0) claims.changed.notify_all();
    for (;;) {
        bool waiting = !claims.unknown.empty() && *claims.unknown.begin() < worker.sequence;
        const OutputClaims::Claim* first_written = nullptr;
        for (const OutputClaims::Claim& other : list) {
            if (other.sequence >= worker.sequence) continue;
            if (other.state == OutputClaims::pending) waiting = true;
            if (other.state == OutputClaims::written &&
                (first_written == nullptr || other.sequence < first_written->sequence))
                first_written = &other;
        }
        if (!waiting) {
            if (first_written == nullptr) return true;
            earlier = first_written->file;
            claim_of(list, worker.sequence)->state = OutputClaims::not_written;
            claims.changed.notify_all();
            return false;
        }
        claims.changed.wait(guard);
    }
}

void settle_output(void* context, bool written) {
    ConvertWorker& worker = *static_cast<ConvertWorker*>(context);
    OutputClaims& claims = *worker.claims;
    std::lock_guard<std::mutex> guard(claims.lock);
    OutputClaims::Claim* own = claim_of(claims.by_path[worker.claimed], worker.sequence);
    if (own != nullptr) own->state = written ? OutputClaims::written : OutputClaims::not_written;
    claims.changed.notify_all();
}

// Once an item is done: an output it did not claim is not known any more
// (a walked file's claim made as it was added is settled as not written).
void settle_item(OutputClaims& claims, const std::string& walked_output, size_t sequence) {
    std::lock_guard<std::mutex> guard(claims.lock);
    bool changed = claims.unknown.erase(sequence) != 0;
    if (!walked_output.empty()) {
        OutputClaims::Claim* own = claim_of(claims.by_path[walked_output], sequence);
        if (own != nullptr && own->state == OutputClaims::pending) {
            own->state = OutputClaims::not_written;
            changed = true;
        }
    }
    if (changed) claims.changed.notify_all();
}

void* make_worker(const void* context) {
    const ConvertWork& work = *static_cast<const ConvertWork*>(context);
    try {
        ConvertWorker* worker =
            new ConvertWorker{*work.run, work.claims, 0, std::string(), OutputClaim{}};
        worker->claim = OutputClaim{worker, claim_output, settle_output};
        return worker;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void release_worker(void* state) { delete static_cast<ConvertWorker*>(state); }

BatchOutcome outcome_of(ConvertOutcome outcome) {
    switch (outcome) {
    case converted: return batch_succeeded;
    case convert_skipped: return batch_skipped;
    case convert_failed: break;
    }
    return batch_failed;
}

// A walked file's output: with -d, below DIR at its path below the folder
// walked; else beside it.  Its name alone says it.
std::string walked_output_path(const OutputRun& run, const BatchItem& item) {
    if (!run.options.to_folder) return output_path(run, item.path);
    std::string folder = run.options.folder;
    if (folder.back() != '/') folder += '/';
    return folder + output_file_name(item.path.substr(item.below_root), run.ending);
}

// Makes the folders of a walked file's output below DIR; false when
// reported.
bool make_walked_folders(OutputRun& run, const BatchItem& item) {
    if (!run.options.to_folder) return true;
    const std::string below = item.path.substr(item.below_root);
    const size_t slash = below.rfind('/');
    std::string cause;
    if (slash == std::string::npos ||
        make_folders_below(run.options.folder, below.substr(0, slash), cause))
        return true;
    report_file(run, item.path, cause);
    return false;
}

ConvertOutcome convert_item(OutputRun& run, const ConvertSettings& settings, BatchWorker& worker,
                            const BatchItem& item) {
    switch (item.kind) {
    case batch_named_file: return convert_file(run, settings, item.path);
    case batch_folder_file:
        if (!make_walked_folders(run, item)) return convert_failed;
        return convert_file_at(run, settings, batch_folder_descriptor(worker, item.folder),
                               item.name, item.path, walked_output_path(run, item));
    case batch_unreadable_folder:
        report_file(run, item.path,
                    std::string("the folder cannot be read: ") + std::strerror(item.error));
        return convert_failed;
    case batch_list_dash:
    case batch_standard_input:
        report_file(run, item.path, "- in a list is not standard input");
        return convert_failed;
    case batch_name_too_long:
        report_file(run, item.path,
                    "the list's record is longer than a path may be; it was skipped");
        return convert_failed;
    case batch_out_of_memory: report_file(run, item.path, item.name); return convert_failed;
    }
    return convert_failed;
}

// As each item is added: a walked file claims its output at once, any
// other item's output is not known until its FILE is found.
void item_added(const void* context, const BatchItem& item) {
    const ConvertWork& work = *static_cast<const ConvertWork*>(context);
    OutputClaims& claims = *work.claims;
    std::lock_guard<std::mutex> guard(claims.lock);
    if (item.kind == batch_folder_file) {
        claims.by_path[walked_output_path(*work.run, item)].push_back(
            OutputClaims::Claim{item.sequence, item.path, OutputClaims::pending});
    } else {
        claims.unknown.insert(item.sequence);
    }
}

BatchOutcome examine_item(const void* context, BatchWorker& worker, const BatchItem& item,
                          std::string& line) {
    const ConvertWork& work = *static_cast<const ConvertWork*>(context);
    ConvertWorker* state = static_cast<ConvertWorker*>(worker.state);
    ConvertOutcome outcome = convert_failed;
    std::string walked;
    try {
        if (item.kind == batch_folder_file) walked = walked_output_path(*work.run, item);
        if (state == nullptr) throw std::bad_alloc();
        state->run.messages = &line;
        state->sequence = item.sequence;
        ConvertSettings settings = work.settings;
        settings.claims = &state->claim;
        outcome = convert_item(state->run, settings, worker, item);
    } catch (const std::bad_alloc&) {
        line = std::string(work.run->program) + ": " + stderr_name(item.path) + ": out of memory\n";
    }
    settle_item(*work.claims, walked, item.sequence);
    if (!line.empty()) work.reported->store(true, std::memory_order_relaxed);
    if (state != nullptr) {
        state->run.messages = nullptr;
        // The claims know every output of the run; the worker's own list
        // would only grow.
        state->run.written.clear();
    }
    return outcome_of(outcome);
}

} // namespace

int convert_batch(const OutputRun& base, const ConvertOptions& options, int argc, char** argv) {
    const BatchOptions& batch_options = options.batch;
    (void)argc;
    (void)argv;
    PathList list{};
    if (!batch_options.files_from.empty() &&
        !path_list_open(list, batch_options.files_from, batch_options.null_separated)) {
        std::fprintf(stderr, "%s: --files-from %s: %s\n", base.program,
                     stderr_name(batch_options.files_from).c_str(), std::strerror(errno));
        return 2;
    }
    OutputRun run = base;
    OutputClaims claims{};
    std::atomic<bool> reported{false};
    const ConvertWork work{&run,
                           ConvertSettings{options.no_clobber, options.verbose, options.quiet,
                                           nullptr, &options.format},
                           &claims, &reported};
    // Messages go out as each FILE's turn comes, not in blocks.
    OutputBuffer messages = output_buffer(2);
    messages.flush_threshold = 1;
    // Standard error that cannot be written does not stop the conversions.
    messages.best_effort = true;
    // A file, its output's temporary file and a folder being made, at once.
    const DescriptorPlan plan =
        plan_descriptors(batch_options.jobs != 0 ? batch_options.jobs : available_cpus(), 3);
    // Each file's PNG writer takes and frees a few hundred KiB; returned to
    // the system each time from every job's heap, it costs a TLB shootdown
    // across all the jobs' CPUs, which does not scale.  Freed memory is kept
    // for the next file instead (the peak stays what it was).
    if (plan.jobs > 1) mallopt(M_TRIM_THRESHOLD, kept_free_memory);
    BatchRun batch{};
    // One item a take: an item waits only for earlier ones, which are then
    // all in a worker's hands, never queued behind it.
    batch_start(batch, plan.jobs,
                BatchWork{&work, examine_item, make_worker, release_worker, 1, item_added},
                messages, plan.own_folders);
    BatchProgress progress{};
    if (progress_wanted(batch_options.progress)) {
        progress_start(progress, base.program, messages);
        batch.progress = &progress;
    }
    BatchInputs inputs{};
    inputs.program = base.program;
    inputs.options = &batch_options;
    inputs.batch = &batch;
    inputs.walk.open_limit = plan.walk_levels;
    inputs.folders_in_flight = plan.folders_in_flight;
    // The output folder is never walked, wherever it lies.
    struct stat folder {};
    if (run.options.to_folder && stat(run.options.folder.c_str(), &folder) == 0)
        inputs.walk.skipped.push_back(FolderIdentity{folder.st_dev, folder.st_ino});
    bool going = true;
    for (size_t i = 0; going && i < run.options.files.size(); ++i)
        going = add_batch_path(inputs, run.options.files[i].c_str(), false);
    if (!batch_options.files_from.empty()) {
        if (going) add_listed_paths(inputs, list);
        path_list_close(list);
    }
    batch_finish(batch);
    if (batch.progress != nullptr) progress_end(progress, messages);
    const bool summary =
        (batch_options.recursive || !batch_options.files_from.empty() || options.verbose) &&
        !options.quiet;
    if (summary) {
        char line[128];
        std::snprintf(line, sizeof line, "%s: %zu converted, %zu failed, %zu skipped\n",
                      base.program, batch.counts[batch_succeeded], batch.counts[batch_failed],
                      batch.counts[batch_skipped]);
        output_text(messages, line);
        reported = true;
    }
    output_flush(messages);
    if (base.start.closed[STDERR_FILENO] && reported) return 1;
    return batch_all_succeeded(batch) ? 0 : 1;
}
