// Whole runs of the built programs as real processes, standard output to
// /dev/null, each next to a process that only opens and reads the same file
// and loads the same shared libraries as the program:
// kvfinfo on the extended sample, and minishow drawing a 255 x 255 32-bit
// stamp at zoom 2 on the emulated board, without and with a trace file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "kvf_builder.h"
#include "paired_timing.h"

extern char** environ;

namespace {

std::string work_folder;
std::string stamp_file;
std::string trace_file;

// The environment of every child: the parent's without any board or
// emulator setting, so that each run gets the default emulated board.
std::vector<std::string> base_environment() {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "KALVO", 5) != 0) result.emplace_back(*entry);
    }
    return result;
}

void whole_run_bench(benchmark::State& state, std::vector<std::string> arguments,
                     std::string baseline_program, bool traced, double goal) {
    std::vector<std::string> environment = base_environment();
    if (traced) environment.push_back("KALVO_SIM_TRACE=" + trace_file);
    std::vector<std::string> baseline = {baseline_program, arguments[1]};

    PairedTotals totals;
    int subject_status = 0;
    int baseline_status = 0;
    for (auto _ : state) {
        time_pair(
            state, totals, [&] { subject_status |= run_process(arguments, environment); },
            [&] { baseline_status |= run_process(baseline, environment); });
    }
    if (subject_status != 0 || baseline_status != 0) {
        state.SkipWithError("a run did not exit with status 0");
        return;
    }
    report_pair(state, totals, 1, 0, goal);
}

void write_stamp_file() {
    char pattern[] = "/tmp/kvf-run-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    work_folder = pattern;
    stamp_file = work_folder + "/stamp32.kvf";
    trace_file = work_folder + "/trace.txt";

    KvfFixture fixture = extended_fixture();
    fixture.header.pixel_depth = 32;
    fixture.header.image_descriptor = 0x28;
    fixture.stamp = KvfFixtureStamp{255, 255, {}};
    write_kvf(stamp_file, fixture);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    write_stamp_file();

    benchmark::RegisterBenchmark("kvfinfo/extended_sample", whole_run_bench,
                                 std::vector<std::string>{KVFINFO_PATH, SAMPLE_PATH},
                                 KVFINFO_BASELINE_PATH, false, 1.2)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("minishow/stamp_255x255x32_zoom2", whole_run_bench,
                                 std::vector<std::string>{MINISHOW_PATH, stamp_file, "2"},
                                 MINISHOW_BASELINE_PATH, false, 1.5)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("minishow/stamp_255x255x32_zoom2_traced", whole_run_bench,
                                 std::vector<std::string>{MINISHOW_PATH, stamp_file, "2"},
                                 MINISHOW_BASELINE_PATH, true, 3.0)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::remove(stamp_file.c_str());
    std::remove(trace_file.c_str());
    rmdir(work_folder.c_str());
    return 0;
}
