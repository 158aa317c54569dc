// kvfinfo --json -r at archive scale: 100,000 small extended files in
// folders of 1,000, warm cache, every run pinned to the same four CPUs (all
// the process may use when it has fewer).  Side by side in one run:
//   -j 4 against the plain C loop of batch_baseline (goal: at least 3x
//   faster, a ratio of at most 0.333); -j 1 against the same loop (goal:
//   within 1.5x); --files-from over the same paths against the walk at -j 7
//   (goal: at most 1.0x).  Then the peak resident size of -j 4 against -j 1 (goal:
//   within 4 MB), printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch_files.h"
#include "child_process.h"
#include "four_cpus.h"
#include "paired_timing.h"

namespace {

constexpr int file_count = 100000;

void paired_runs(benchmark::State& state, std::vector<std::string> subject,
                 std::vector<std::string> baseline, double goal) {
    PairedTotals totals;
    int status = 0;
    for (auto _ : state) {
        time_pair(
            state, totals, [&] { status |= run_process(subject, {}); },
            [&] { status |= run_process(baseline, {}); });
    }
    if (status != 0) {
        state.SkipWithError("a run did not exit with status 0");
        return;
    }
    report_pair(state, totals, file_count, 0, goal);
}

std::string write_path_list(const std::string& root, const std::vector<std::string>& folders) {
    const std::string list = root + "/paths";
    FILE* out = std::fopen(list.c_str(), "w");
    if (out == nullptr) return "";
    char name[64];
    for (int i = 0; i < file_count; ++i) {
        std::snprintf(name, sizeof name, "/f%06d.kvf", i);
        std::fprintf(out, "%s%s\n", folders[static_cast<size_t>(i / 1000)].c_str(), name);
    }
    return std::fclose(out) == 0 ? list : "";
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int cpus = pin_to_four_cpus();
    std::fprintf(stderr, "archive_bench: pinned to %d CPUs\n", cpus);
    const std::string root = make_batch_root();
    const std::vector<std::string> folders = make_batch_files(root, file_count, 1000, true);
    const std::string list = folders.empty() ? "" : write_path_list(root, folders);
    if (list.empty()) return 1;
    std::vector<std::string> baseline = {BATCH_BASELINE_PATH};
    baseline.insert(baseline.end(), folders.begin(), folders.end());
    // The walk's root holds the folders and the list, which is no KVF name.
    const std::vector<std::string> walk4 = {KVFINFO_PATH, "--json", "-r", "-j", "4", root};
    const std::vector<std::string> walk1 = {KVFINFO_PATH, "--json", "-r", "-j", "1", root};
    const std::vector<std::string> walk7 = {KVFINFO_PATH, "--json", "-r", "-j", "7", root};
    const std::vector<std::string> listed7 = {KVFINFO_PATH, "--json",       "-j",
                                              "7",          "--files-from", list};
    benchmark::RegisterBenchmark("kvfinfo/json_100000_files_j4_vs_c_loop", paired_runs, walk4,
                                 baseline, 1.0 / 3.0)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("kvfinfo/json_100000_files_j1_vs_c_loop", paired_runs, walk1,
                                 baseline, 1.5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("kvfinfo/json_100000_files_list_vs_walk_j7", paired_runs, listed7,
                                 walk7, 1.0)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    long peak1 = -1, peak4 = -1;
    const bool ran = run_process(walk1, {}, &peak1) == 0 && run_process(walk4, {}, &peak4) == 0;
    remove_batch_root(root);
    if (!ran) {
        std::fprintf(stderr, "archive_bench: a memory run failed\n");
        return 1;
    }
    const bool met = peak4 - peak1 <= 4096;
    std::printf(
        "kvfinfo --json -r over 100000 files on %d CPUs, peak RSS: -j 1 %ld KB, -j 4 %ld KB, "
        "difference %ld KB (goal: at most 4096 KB) %s\n",
        cpus, peak1, peak4, peak4 - peak1, met ? "met" : "missed");
    return met ? 0 : 1;
}
