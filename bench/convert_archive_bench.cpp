// kvfconvert at archive scale, pinned to four CPUs: 10,000 small files and
// 200 files of 2048 x 2048 (24-bit), -j 4 and -j 1 against a one-threaded C
// loop over libkvf and libpng (convert_loop; goal for -j 4: at least 3x as
// fast, a ratio of at most 0.333), and --files-from against the walk at
// -j 7 over the small files (goal: at most 1.0x).  Each output goes into a
// fresh folder.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "batch_files.h"
#include "child_process.h"
#include "four_cpus.h"
#include "kvf_builder.h"
#include "paired_timing.h"

namespace {

// A set of files: each name, and the folder that holds them all.
struct FileSet {
    std::string folder;
    std::vector<std::string> paths;
    std::string list; // the paths, one a line
};

// `count` hard links to one 24-bit picture of `side` x `side` that
// compresses as photographs do (gradients and a little noise).
FileSet make_files(const std::string& root, const char* name, int count, uint16_t side) {
    FileSet set{root + "/" + name, {}, root + "/" + name + ".list"};
    mkdir(set.folder.c_str(), 0755);
    KvfFixture fixture{};
    fixture.header.width = side;
    fixture.header.height = side;
    fixture.header.pixel_depth = 24;
    std::vector<uint8_t> pixels(size_t{side} * side * 3);
    uint32_t noise = 12345;
    for (size_t i = 0; i < pixels.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        const size_t pixel = i / 3;
        pixels[i] =
            static_cast<uint8_t>((pixel % side + pixel / side + (i % 3) * 40) / 4 + (noise >> 29));
    }
    fixture.pixels = std::move(pixels);
    const std::string first = set.folder + "/f000000.kvf";
    write_kvf(first, fixture);
    FILE* list = std::fopen(set.list.c_str(), "w");
    char file[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(file, sizeof file, "/f%06d.kvf", i);
        const std::string path = set.folder + file;
        if (i > 0 && link(first.c_str(), path.c_str()) != 0) std::perror("link");
        set.paths.push_back(path);
        if (list != nullptr) std::fprintf(list, "%s\n", path.c_str());
    }
    if (list != nullptr) std::fclose(list);
    return set;
}

std::string fresh_folder(const std::string& root) {
    static int made = 0;
    const std::string folder = root + "/out" + std::to_string(made++);
    mkdir(folder.c_str(), 0755);
    return folder;
}

// The subject and baseline command lines for an output folder.
using Command = std::vector<std::string> (*)(const FileSet& set, const std::string& out,
                                             const char* jobs);

std::vector<std::string> walk(const FileSet& set, const std::string& out, const char* jobs) {
    return {KVFCONVERT_PATH, "-q", "-r", "-j", jobs, "-d", out, set.folder};
}

std::vector<std::string> listed(const FileSet& set, const std::string& out, const char* jobs) {
    return {KVFCONVERT_PATH, "-q", "-j", jobs, "--files-from", set.list, "-d", out};
}

std::vector<std::string> loop(const FileSet& set, const std::string& out, const char*) {
    std::vector<std::string> command = {CONVERT_LOOP_PATH, out};
    command.insert(command.end(), set.paths.begin(), set.paths.end());
    return command;
}

void paired_runs(benchmark::State& state, const std::string& root, const FileSet* set,
                 Command subject, const char* jobs, Command baseline, const char* baseline_jobs,
                 double goal) {
    PairedTotals totals;
    int status = 0;
    for (auto _ : state) {
        const std::vector<std::string> a = subject(*set, fresh_folder(root), jobs);
        const std::vector<std::string> b = baseline(*set, fresh_folder(root), baseline_jobs);
        time_pair(
            state, totals, [&] { status |= run_process(a, {}); },
            [&] { status |= run_process(b, {}); });
    }
    if (status != 0) {
        state.SkipWithError("a run did not exit with status 0");
        return;
    }
    report_pair(state, totals, set->paths.size(), 0, goal);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int cpus = pin_to_four_cpus();
    std::fprintf(stderr, "convert_archive_bench: pinned to %d CPUs\n", cpus);
    const std::string root = make_batch_root();
    if (root.empty()) return 1;
    const FileSet small = make_files(root, "small", 10000, 64);
    const FileSet large = make_files(root, "large", 200, 2048);
    struct Case {
        const char* name;
        const FileSet* set;
        Command subject;
        const char* jobs;
        Command baseline;
        const char* baseline_jobs;
        double goal;
    } cases[] = {
        {"kvfconvert/10000_small_j4_vs_c_loop", &small, walk, "4", loop, "", 1.0 / 3.0},
        {"kvfconvert/10000_small_j1_vs_c_loop", &small, walk, "1", loop, "", 0},
        {"kvfconvert/200_2048x2048_j4_vs_c_loop", &large, walk, "4", loop, "", 1.0 / 3.0},
        {"kvfconvert/200_2048x2048_j1_vs_c_loop", &large, walk, "1", loop, "", 0},
        {"kvfconvert/10000_small_list_vs_walk_j7", &small, listed, "7", walk, "7", 1.0},
    };
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark(c.name, paired_runs, root, c.set, c.subject, c.jobs,
                                     c.baseline, c.baseline_jobs, c.goal)
            ->UseManualTime()
            ->Iterations(c.set == &large ? 1 : 3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_batch_root(root);
    return 0;
}
