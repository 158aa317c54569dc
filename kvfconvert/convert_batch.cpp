#include "convert_batch.h"

#include <sys/stat.h>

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

namespace {

// The outputs claimed in the run (see OutputClaim), by path.  Each item
// says once which output it writes, or that it writes none; an item may
// write once every item before it has said so, and no earlier one wrote
// the same output (they are waited for while they write it).  So the
// refusals are those of one job, in any order of the jobs.
struct OutputClaims {
    enum State { pending, written, not_written };
    struct Claim {
        size_t sequence;
        std::string file;
        State state;
    };
    std::mutex lock;
    std::condition_variable changed;
    size_t said_below;           // every item before this one has said
    std::set<size_t> said_ahead; // items past `said_below` that have said
    std::unordered_map<std::string, std::vector<Claim>> by_path;
};

// Called with the lock held.
void note_said(OutputClaims& claims, size_t sequence) {
    claims.said_ahead.insert(sequence);
    while (!claims.said_ahead.empty() && *claims.said_ahead.begin() == claims.said_below) {
        claims.said_ahead.erase(claims.said_ahead.begin());
        ++claims.said_below;
    }
    claims.changed.notify_all();
}

// What every worker shares.
struct ConvertWork {
    const OutputRun* run;
    ConvertSettings settings;
    OutputClaims* claims;
};

// A worker's own copy of the run, its messages going to the item's line,
// and the item it works on, for the claims.
struct ConvertWorker {
    OutputRun run;
    OutputClaims* claims;
    size_t sequence;
    bool said;
    std::string claimed;
    OutputClaim claim;
};

bool claim_output(void* context, const std::string& path, const std::string& file,
                  std::string& earlier) {
    ConvertWorker& worker = *static_cast<ConvertWorker*>(context);
    OutputClaims& claims = *worker.claims;
    std::unique_lock<std::mutex> guard(claims.lock);
    std::vector<OutputClaims::Claim>& list = claims.by_path[path];
    list.push_back(OutputClaims::Claim{worker.sequence, file, OutputClaims::pending});
    worker.said = true;
    worker.claimed = path;
    note_said(claims, worker.sequence);
    for (;;) {
        bool waiting = claims.said_below <= worker.sequence;
        const OutputClaims::Claim* first_written = nullptr;
        for (const OutputClaims::Claim& other : claims.by_path[path]) {
            if (other.sequence >= worker.sequence) continue;
            if (other.state == OutputClaims::pending) waiting = true;
            if (other.state == OutputClaims::written &&
                (first_written == nullptr || other.sequence < first_written->sequence))
                first_written = &other;
        }
        if (!waiting) {
            if (first_written == nullptr) return true;
            earlier = first_written->file;
            for (OutputClaims::Claim& own : claims.by_path[path]) {
                if (own.sequence == worker.sequence) own.state = OutputClaims::not_written;
            }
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
    for (OutputClaims::Claim& own : claims.by_path[worker.claimed]) {
        if (own.sequence == worker.sequence)
            own.state = written ? OutputClaims::written : OutputClaims::not_written;
    }
    claims.changed.notify_all();
}

// An item that claimed no output says so once it is done.
void say_no_output(ConvertWorker& worker) {
    if (worker.said) return;
    std::lock_guard<std::mutex> guard(worker.claims->lock);
    note_said(*worker.claims, worker.sequence);
}

void* make_worker(const void* context) {
    const ConvertWork& work = *static_cast<const ConvertWork*>(context);
    try {
        ConvertWorker* worker =
            new ConvertWorker{*work.run, work.claims, 0, false, std::string(), OutputClaim{}};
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
// walked (its folders made); else beside it.  False when reported.
bool walked_output(OutputRun& run, const BatchItem& item, std::string& path) {
    if (!run.options.to_folder) {
        path = output_path(run, item.path);
        return true;
    }
    const std::string below = item.path.substr(item.below_root);
    const size_t slash = below.rfind('/');
    std::string cause;
    if (slash != std::string::npos &&
        !make_folders_below(run.options.folder, below.substr(0, slash), cause)) {
        report_file(run, item.path, cause);
        return false;
    }
    std::string folder = run.options.folder;
    if (folder.back() != '/') folder += '/';
    path = folder + output_file_name(below, run.ending);
    return true;
}

ConvertOutcome convert_item(OutputRun& run, const ConvertSettings& settings, BatchWorker& worker,
                            const BatchItem& item) {
    switch (item.kind) {
    case batch_named_file: return convert_file(run, settings, item.path);
    case batch_folder_file: {
        std::string path;
        if (!walked_output(run, item, path)) return convert_failed;
        return convert_file_at(run, settings, batch_folder_descriptor(worker, item.folder),
                               item.name, item.path, path);
    }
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

BatchOutcome examine_item(const void* context, BatchWorker& worker, const BatchItem& item,
                          std::string& line) {
    const ConvertWork& work = *static_cast<const ConvertWork*>(context);
    ConvertWorker* state = static_cast<ConvertWorker*>(worker.state);
    if (state == nullptr) {
        // Without a worker the item still says it writes nothing.
        {
            std::lock_guard<std::mutex> guard(work.claims->lock);
            note_said(*work.claims, item.sequence);
        }
        line = std::string(work.run->program) + ": " + item.path + ": out of memory\n";
        return batch_failed;
    }
    state->run.messages = &line;
    state->sequence = item.sequence;
    state->said = false;
    ConvertSettings settings = work.settings;
    settings.claims = &state->claim;
    ConvertOutcome outcome = convert_failed;
    try {
        outcome = convert_item(state->run, settings, worker, item);
    } catch (const std::bad_alloc&) {
        line = std::string(work.run->program) + ": " + item.path + ": out of memory\n";
    }
    say_no_output(*state);
    state->run.messages = nullptr;
    // The claims know every output of the run; the worker's own list would
    // only grow.
    state->run.written.clear();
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
                     batch_options.files_from.c_str(), std::strerror(errno));
        return 2;
    }
    OutputRun run = base;
    OutputClaims claims{};
    claims.said_below = 0;
    const ConvertWork work{
        &run, ConvertSettings{options.no_clobber, options.verbose, options.quiet, nullptr},
        &claims};
    // Messages go out as each FILE's turn comes, not in blocks.
    OutputBuffer messages = output_buffer(2);
    messages.flush_threshold = 1;
    // Standard error that cannot be written does not stop the conversions.
    messages.best_effort = true;
    // A file, its output's temporary file and a folder being made, at once.
    const DescriptorPlan plan =
        plan_descriptors(batch_options.jobs != 0 ? batch_options.jobs : available_cpus(), 3);
    BatchRun batch{};
    batch_start(batch, plan.jobs, BatchWork{&work, examine_item, make_worker, release_worker, 1},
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
    }
    output_flush(messages);
    return batch_all_succeeded(batch) ? 0 : 1;
}
