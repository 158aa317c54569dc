// kvfconvert -o OUT.png on a large image (4096 x 4096, 24-bit, stored
// bottom-up, uncompressed and run-length), in one process, next to libpng
// alone encoding the same upright pixels with the same settings (RGB, the
// same text chunks, pHYs and gAMA, libpng's default compression and
// filters) into a file of its own.  zlib dominates both; the decoder must
// not show: the goal is 1.2x.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "argument_list.h"
#include "kvf_builder.h"
#include "kvfconvert_run.h"
#include "libpng_baseline.h"
#include "paired_timing.h"

namespace {

constexpr unsigned side = 4096;

struct BenchImage {
    std::string folder;
    std::string input;
    std::vector<uint8_t> rgb; // upright, R, G, B
};

// A picture that compresses as photographs do: smooth gradients with a
// little noise, in runs of equal pixels for the run-length file.
std::vector<uint8_t> upright_pixels(bool in_runs) {
    std::vector<uint8_t> rgb(size_t{side} * side * 3);
    uint32_t noise = 12345;
    for (unsigned y = 0; y < side; ++y) {
        for (unsigned x = 0; x < side; ++x) {
            const unsigned cell = in_runs ? x / 8 * 8 : x;
            noise = noise * 1103515245u + 12345u;
            const uint8_t grain = in_runs ? 0 : static_cast<uint8_t>((noise >> 16) & 7);
            uint8_t* p = &rgb[(size_t{y} * side + x) * 3];
            p[0] = static_cast<uint8_t>(cell / 16 + grain);
            p[1] = static_cast<uint8_t>(y / 16 + grain);
            p[2] = static_cast<uint8_t>((cell + y) / 32 + grain);
        }
    }
    return rgb;
}

BenchImage make_image(const std::string& folder, bool run_length) {
    BenchImage image;
    image.folder = folder;
    image.rgb = upright_pixels(run_length);
    KvfFixture f = extended_fixture();
    f.header.image_type = run_length ? 10 : 2;
    f.header.width = side;
    f.header.height = side;
    f.header.pixel_depth = 24;
    f.header.image_descriptor = 0x00; // bottom row first
    f.image_id = {'b', 'e', 'n', 'c', 'h'};
    f.extension->author_name = "bench";
    f.extension->aspect_numerator = 1;
    f.extension->aspect_denominator = 1;
    f.extension->gamma_numerator = 22;
    f.extension->gamma_denominator = 10;
    std::vector<uint8_t> stored;
    stored.reserve(image.rgb.size());
    for (unsigned row = 0; row < side; ++row) {
        const uint8_t* p = &image.rgb[size_t{side - 1 - row} * side * 3];
        for (unsigned x = 0; x < side; ++x, p += 3) stored.insert(stored.end(), {p[2], p[1], p[0]});
    }
    f.pixels = run_length ? run_length_packets(stored, 3) : stored;
    image.input = folder + (run_length ? "/packed.kvf" : "/plain.kvf");
    write_kvf(image.input, f);
    return image;
}

// The text chunks kvfconvert writes for the bench files.
const BaselineText bench_texts[] = {{"Author", "bench"}, {"Description", "bench"}};

void convert_bench(benchmark::State& state, const BenchImage* image) {
    const std::string output = image->folder + "/out.png";
    const std::string baseline = image->folder + "/baseline.png";
    std::vector<std::string> text = {"kvfconvert", "-o", output, image->input};
    PairedTotals totals;
    int status = 0;
    bool baseline_ok = true;
    for (auto _ : state) {
        std::vector<char*> argv = argument_list(text);
        time_pair(
            state, totals,
            [&] { status |= kvfconvert_run(static_cast<int>(text.size()), argv.data()); },
            [&] {
                baseline_ok =
                    encode_with_libpng(baseline, side, side, image->rgb.data(), bench_texts, 2) &&
                    baseline_ok;
            });
    }
    if (status != 0 || !baseline_ok) {
        state.SkipWithError("a run or an encoding failed");
        return;
    }
    report_pair(state, totals, 1, 0, 1.2);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/kvfconvert-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = pattern;
    const BenchImage plain = make_image(folder, false);
    const BenchImage packed = make_image(folder, true);
    // A few paired iterations of seconds each: their sum evens out the
    // machine's load.
    benchmark::RegisterBenchmark("kvfconvert/4096x4096_24bit_bottom_up", convert_bench, &plain)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("kvfconvert/4096x4096_24bit_run_length_bottom_up", convert_bench,
                                 &packed)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* name : {"/plain.kvf", "/packed.kvf", "/out.png", "/baseline.png"}) {
        std::remove((folder + name).c_str());
    }
    rmdir(folder.c_str());
    return 0;
}
