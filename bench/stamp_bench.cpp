// kvfstamp -d OUT over 1,000 small extended files with 16 x 16 stamps, in
// one process, next to libpng alone encoding the same pixels with the same
// settings (RGB, pHYs, gAMA) into 1,000 files of its own.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "argument_list.h"
#include "kvf_builder.h"
#include "kvfstamp_run.h"
#include "libpng_baseline.h"
#include "paired_timing.h"

namespace {

constexpr int file_count = 1000;
constexpr unsigned side = 16;

// inputs[i] and rgb[i] describe the same picture, so the subject and the baseline encode equal
// pixels at each index.
struct BenchFiles {
    std::string folder;
    std::vector<std::string> inputs;
    std::vector<std::vector<uint8_t>> rgb; // each stamp's pixels, upright, R, G, B
};

// Builds the whole input set before any timing: a fresh folder with in, out and baseline below it,
// then one file and one RGB copy for each index. Exits the process if the folder can't be made.
BenchFiles make_files() {
    BenchFiles files;
    char pattern[] = "/tmp/kvf-stamp-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    files.folder = pattern;
    mkdir((files.folder + "/in").c_str(), 0755);
    mkdir((files.folder + "/out").c_str(), 0755);
    mkdir((files.folder + "/baseline").c_str(), 0755);
    for (int i = 0; i < file_count; ++i) {
        KvfFixture f = extended_fixture();
        f.header.image_descriptor = 0x20; // top row first: stored as shown
        f.extension->aspect_numerator = 1;
        f.extension->aspect_denominator = 1;
        f.extension->gamma_numerator = 22;
        f.extension->gamma_denominator = 10;
        KvfFixtureStamp stamp{side, side, {}};
        std::vector<uint8_t> rgb;
        for (unsigned p = 0; p < side * side; ++p) {
            // The casts wrap at 256. For file 2, pixel 255: b = 257 - 256 = 1, g = 765 - 512 =
            // 253, r = 2. Files whose numbers differ by 256 therefore hold the same picture.
            const uint8_t b = static_cast<uint8_t>(p + i), g = static_cast<uint8_t>(p * 3),
                          r = static_cast<uint8_t>(i);
            // One pixel goes out in two orders, B, G, R for the file and R, G, B for libpng. Both
            // must stay in step, or the two sides would encode different pictures.
            stamp.pixels.insert(stamp.pixels.end(), {b, g, r});
            rgb.insert(rgb.end(), {r, g, b});
        }
        f.stamp = stamp;
        files.inputs.push_back(files.folder + "/in/file" + std::to_string(i) + ".kvf");
        write_kvf(files.inputs.back(), f);
        files.rgb.push_back(rgb);
    }
    return files;
}

// Each iteration times one kvfstamp run over all the inputs against one libpng pass over all the
// RGB copies. files is only borrowed and has to outlive the benchmark run; main keeps it on its
// stack until then.
void stamp_batch_bench(benchmark::State& state, const BenchFiles* files) {
    std::vector<std::string> text = {"kvfstamp", "-d", files->folder + "/out"};
    text.insert(text.end(), files->inputs.begin(), files->inputs.end());
    std::vector<std::string> baseline_paths;
    for (int i = 0; i < file_count; ++i) {
        baseline_paths.push_back(files->folder + "/baseline/file" + std::to_string(i) + ".png");
    }

    PairedTotals totals;
    int status = 0;
    bool baseline_ok = true;
    for (auto _ : state) {
        // Built outside both lambdas, so that making the pointer list is charged to neither side.
        std::vector<char*> argv = argument_list(text);
        // Or-ing the statuses keeps a failure from any iteration until the check after the loop.
        time_pair(
            state, totals,
            [&] { status |= kvfstamp_run(static_cast<int>(text.size()), argv.data()); },
            [&] {
                for (int i = 0; i < file_count; ++i) {
                    // The encoder stands left of &&, so it runs for every file even after a
                    // failure. With the operands swapped, one failure would skip the remaining
                    // work and make the baseline look fast.
                    baseline_ok =
                        encode_with_libpng(baseline_paths[i], side, side, files->rgb[i].data()) &&
                        baseline_ok;
                }
            });
    }
    // A failed run reports an error in place of a ratio, since its time would cover less work.
    if (status != 0 || !baseline_ok) {
        state.SkipWithError("a run or an encoding failed");
        return;
    }
    report_pair(state, totals, file_count, 0, 3.0);
}

void remove_files(const BenchFiles& files) {
    for (int i = 0; i < file_count; ++i) {
        const std::string name = "file" + std::to_string(i);
        std::remove((files.folder + "/in/" + name + ".kvf").c_str());
        // The name kvfstamp gives its output: file7.kvf becomes file7-stamp.png. A file left
        // behind would keep the out folder from being removed.
        std::remove((files.folder + "/out/" + name + "-stamp.png").c_str());
        std::remove((files.folder + "/baseline/" + name + ".png").c_str());
    }
    // Directories can be removed only when empty, so the subfolders go first and the empty suffix,
    // the folder itself, last.
    for (const char* sub : {"/in", "/out", "/baseline", ""}) {
        std::remove((files.folder + sub).c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const BenchFiles files = make_files();
    benchmark::RegisterBenchmark("kvfstamp/1000_files_16x16_stamps", stamp_batch_bench, &files)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_files(files);
    return 0;
}
