// kvf-thumbnailer -s 256 on 4096 x 4096 files, in one process pinned to one
// core, next to the library decoding the same rows alone (no box filter, no
// PNG).  The budget is one second a file: a run over it is reported as an
// error.  (The thumbnailer's tests bound its peak memory.)
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "argument_list.h"
#include "kvf/kvf.h"
#include "kvf_builder.h"
#include "kvf_thumbnailer_run.h"
#include "paired_timing.h"

namespace {

// Has to stay a multiple of 8, because run_length_row writes whole packets of 8 pixels.
constexpr uint16_t side = 4096;
constexpr double budget_seconds = 1.0;

// A gradient with runs of 8 equal pixels, B, G, R.
std::vector<uint8_t> picture_row(uint32_t y) {
    std::vector<uint8_t> row;
    row.reserve(side * 3u);
    for (uint32_t x = 0; x < side; ++x) {
        // At x = 20, y = 100 the block is 2, giving B = 2, G = 6, R = 102. Blue and red change at
        // each block border, so runs are exactly 8 long; the casts wrap, so blue starts again at 0
        // from x = 2048.
        const uint32_t block = x / 8;
        row.insert(row.end(), {static_cast<uint8_t>(block), static_cast<uint8_t>(y / 16),
                               static_cast<uint8_t>(block + y)});
    }
    return row;
}

// Run-length packets of a row of 8-pixel runs.
std::vector<uint8_t> run_length_row(const std::vector<uint8_t>& bgr) {
    std::vector<uint8_t> packets;
    for (size_t x = 0; x < side; x += 8) {
        // The high bit marks a run and the low seven bits hold its length minus one: 0x87 means 8
        // pixels. A row takes 512 packets of 4 bytes, 2048 bytes instead of 12288.
        packets.push_back(0x80 | 7);
        // Copies only the first pixel of each group, which is right only while picture_row keeps
        // all eight equal.
        packets.insert(packets.end(), bgr.begin() + x * 3, bgr.begin() + x * 3 + 3);
    }
    return packets;
}

// Writes the same picture either way, as type 10 or type 2, and returns its path. The pixels are
// gathered in memory first, 48 MiB for the uncompressed file.
std::string make_file(const std::string& folder, const char* name, bool run_length) {
    KvfFixture f;
    f.header.image_type = run_length ? 10 : 2;
    f.header.width = side;
    f.header.height = side;
    std::vector<uint8_t> pixels;
    for (uint32_t k = 0; k < side; ++k) {
        // k counts stored rows, so k = 0 asks for picture row 4095.
        const std::vector<uint8_t> row = picture_row(side - 1 - k); // bottom row first
        const std::vector<uint8_t> stored = run_length ? run_length_row(row) : row;
        pixels.insert(pixels.end(), stored.begin(), stored.end());
    }
    f.pixels = pixels;
    const std::string path = folder + "/" + name;
    write_kvf(path, f);
    return path;
}

// The library alone: every row decoded into RGBA.
bool decode_rows(const std::string& path) {
    KvfReader* reader = nullptr;
    std::vector<uint8_t> row(side * 4u);
    // Each step runs only if the one before succeeded, in the order the reader needs: create,
    // open, start decoding, then the rows.
    bool ok = kvf_create(nullptr, &reader) == KVF_OK &&
              kvf_open_path(reader, path.c_str()) == KVF_OK &&
              kvf_decode_start(reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA) == KVF_OK;
    // Stops at the first row that fails; the reader is still closed below.
    for (uint32_t y = 0; ok && y < side; ++y) {
        ok = kvf_decode_row(reader, row.data(), row.size()) == KVF_OK;
    }
    kvf_close(reader);
    return ok;
}

struct BenchFile {
    std::string input;
    std::string output;
};

// Each iteration pairs a full thumbnailer run with decode_rows on the same input. file is borrowed
// from main and must stay alive until the benchmarks have run.
void thumbnail_bench(benchmark::State& state, const BenchFile* file) {
    std::vector<std::string> text = {"kvf-thumbnailer", "-s", "256", file->input, file->output};
    PairedTotals totals;
    int status = 0;
    bool baseline_ok = true;
    for (auto _ : state) {
        std::vector<char*> argv = argument_list(text);
        time_pair(
            state, totals,
            [&] { status |= kvf_thumbnailer_run(static_cast<int>(text.size()), argv.data()); },
            [&] { baseline_ok = decode_rows(file->input) && baseline_ok; });
    }
    if (status != 0 || !baseline_ok) {
        state.SkipWithError("a run or a decode failed");
        return;
    }
    report_pair(state, totals, 1, 0, 0);
    // The totals add up over all iterations, so the budget applies to the mean: 4 iterations
    // taking 3.2 s give 0.8 s, which passes even if one of them took over a second.
    const double seconds = totals.subject_seconds / static_cast<double>(state.iterations());
    if (seconds > budget_seconds) state.SkipWithError("over the budget of one second a file");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // One core: the first the process may run on.
    cpu_set_t allowed;
    // Pinned before the files are made and the benchmarks start, so both sides share one core. If
    // the mask can't be read, the run goes on unpinned.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            // The process may be barred from CPU 0, so the mask is searched: with 2 and 3 allowed,
            // it is pinned to 2.
            if (!CPU_ISSET(cpu, &allowed)) continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
            break;
        }
    }
    char pattern[] = "/tmp/kvf-thumbnail-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = pattern;
    const BenchFile uncompressed{make_file(folder, "uncompressed.kvf", false), folder + "/a.png"};
    const BenchFile compressed{make_file(folder, "run-length.kvf", true), folder + "/b.png"};
    // Only the address is registered, and the benchmark reads it later, inside
    // RunSpecifiedBenchmarks.
    benchmark::RegisterBenchmark("kvf-thumbnailer/4096x4096_type_2_24bit_one_core", thumbnail_bench,
                                 &uncompressed)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("kvf-thumbnailer/4096x4096_type_10_24bit_one_core",
                                 thumbnail_bench, &compressed)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The inputs and the thumbnails go before the folder, which can be removed only once it is
    // empty.
    for (const BenchFile* file : {&uncompressed, &compressed}) {
        std::remove(file->input.c_str());
        std::remove(file->output.c_str());
    }
    std::remove(folder.c_str());
    return 0;
}
