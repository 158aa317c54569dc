// kvfinfo --json over 10,000 small extended files in one process, next to
// a plain C loop that reads the same areas of the same files and writes
// one line for each (batch_baseline).  The goal: within 1.5 times.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batch_files.h"
#include "child_process.h"
#include "paired_timing.h"

namespace {

constexpr int file_count = 10000;

void batch_json_bench(benchmark::State& state, std::vector<std::string> folders) {
    std::vector<std::string> subject = {KVFINFO_PATH, "--json", "-r"};
    std::vector<std::string> baseline = {BATCH_BASELINE_PATH};
    subject.insert(subject.end(), folders.begin(), folders.end());
    baseline.insert(baseline.end(), folders.begin(), folders.end());
    PairedTotals totals;
    int subject_status = 0, baseline_status = 0;
    for (auto _ : state) {
        time_pair(
            state, totals, [&] { subject_status |= run_process(subject, {}); },
            [&] { baseline_status |= run_process(baseline, {}); });
    }
    if (subject_status != 0 || baseline_status != 0) {
        state.SkipWithError("a run did not exit with status 0");
        return;
    }
    report_pair(state, totals, file_count, 0, 1.5);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::string root = make_batch_root();
    const std::vector<std::string> folders = make_batch_files(root, file_count, 1000);
    if (folders.empty()) return 1;
    benchmark::RegisterBenchmark("kvfinfo/json_10000_extended_files", batch_json_bench, folders)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_batch_root(root);
    return 0;
}
