/*
 * Runs kvfinfo's script modes, from the command line to the exit status. kvfinfo_modes_main parses
 * the options, run_mode answers help, version and usage errors itself, and examine_all feeds the
 * paths to a batch whose lines go through the shared output buffer. Every way out that has written
 * output ends in finish(), which flushes it and can still change the status. report_memory_file
 * stands apart: it makes the same line for data in memory without a batch.
 */
#include "batch/kvfinfo_modes.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "batch/file_examination.h"
#include "batch_inputs.h"
#include "batch_run.h"
#include "command_line.h"
#include "descriptor_budget.h"
#include "output_buffer.h"
#include "path_list.h"
#include "reader/lookup.h"

namespace {

// The state of one run.
struct ModeRun {
    // The parts point at one another (the inputs at the options and the batch, the batch at the
    // progress), and the examination work needs the settings for the whole run, so this object
    // must stay in place until the batch has finished.
    KvfinfoOptions options;
    OutputBuffer output;
    ExaminationSettings settings;
    BatchRun batch;
    BatchProgress progress;
    BatchInputs inputs;
};

// The lookup's trial names, for a folder named with -r.
bool find_by_trial_names(std::string& name) {
    uint64_t size = 0;
    return find_by_name(lookup_file_name, name, size).status == KVF_OK;
}

// Output is buffered, so a write error may show up only at this flush. It then replaces the status
// given, even for a run where every file was valid.
int finish(ModeRun& run, int status) {
    if (!output_flush(run.output)) {
        // A reader that went away (a closed pipe) needs no word.
        if (run.output.error != EPIPE) {
            std::fprintf(stderr, "kvfinfo: cannot write the output: %s\n",
                         std::strerror(run.output.error));
        }
        status = status_not_all_valid;
    }
    return status;
}

int examine_all(ModeRun& run, int argc, char** argv) {
    const BatchOptions& options = run.options.batch;
    // The list is opened before the batch starts, so a list that cannot be opened ends the run
    // with nothing started and no output written.
    PathList list{};
    if (!options.files_from.empty() &&
        !path_list_open(list, options.files_from, options.null_separated)) {
        std::fprintf(stderr, "kvfinfo: --files-from %s: %s\n", options.files_from.c_str(),
                     std::strerror(errno));
        return status_usage_error;
    }
    // A file and the worker's copy of its folder at once.
    const DescriptorPlan plan =
        plan_descriptors(options.jobs != 0 ? options.jobs : available_cpus(), 1);
    batch_start(run.batch, plan.jobs, examination_work(run.settings), run.output, plan.own_folders);
    if (progress_wanted(options.progress)) {
        progress_start(run.progress, "kvfinfo", run.output);
        run.batch.progress = &run.progress;
    }
    run.inputs.program = "kvfinfo";
    run.inputs.options = &options;
    run.inputs.batch = &run.batch;
    run.inputs.walk.open_limit = plan.walk_levels;
    run.inputs.folders_in_flight = plan.folders_in_flight;
    run.inputs.find_by_trial_names = find_by_trial_names;
    bool going = true;
    // add_batch_path returning false stops the run from taking more paths: the remaining arguments
    // and the list are skipped, but the list is still closed and the batch still finished.
    for (int i = run.options.first_path; going && i < argc; ++i)
        going = add_batch_path(run.inputs, argv[i], false);
    if (!options.files_from.empty()) {
        if (going) add_listed_paths(run.inputs, list);
        path_list_close(list);
    }
    // The verdict on the whole run and the end of the progress display both come after this, once
    // the batch is finished.
    batch_finish(run.batch);
    if (run.batch.progress != nullptr) progress_end(run.progress, run.output);
    return finish(run, batch_all_succeeded(run.batch) ? status_all_valid : status_not_all_valid);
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
    // The signal is ignored only around the run, the final flush included, and the caller's
    // handler is put back afterwards.
    const int status = run_mode(run, argc, argv);
    std::signal(SIGPIPE, previous);
    return status;
}

KvfVerdict report_memory_file(std::string& out, const std::string& path, const uint8_t* data,
                              size_t size, KvfinfoMode mode, bool tables) {
    FileCheck check{};
    // Matches the `quick` of false in the settings below: the image data is walked.
    check.check_image_data = true;
    check_memory(check, data, size, tables);
    const KvfVerdict verdict = append_report_line(out, path, std::string(), check,
                                                  ExaminationSettings{mode, tables, false, false});
    // Released only once the line has been built, since the line is made from what the check
    // holds.
    release_file_check(check);
    return verdict;
}
