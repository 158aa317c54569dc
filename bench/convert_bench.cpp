// convert_pixels for each of the twelve conversions, on one stamp row of 255
// pixels and on a buffer of 65536 pixels, next to memcpy of the same bytes:
// the N x max(source, target) bytes the conversion spans.  The figures have
// no goal: a stamp's conversion is a small part of a whole run, which the
// whole-run benchmarks hold to their goals.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert_pixels.h"
#include "paired_timing.h"

namespace {

struct Conversion {
    int16_t source;
    int16_t target;
};

const Conversion conversions[] = {
    {1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 3}, {2, 4}, {3, 1}, {3, 2}, {3, 4}, {4, 1}, {4, 2}, {4, 3},
};

const size_t pixel_counts[] = {255, 65536};

// The pixel count takes 16 bits, so a large buffer goes in chunks.
constexpr size_t chunk_pixels = 16384;

// Enough calls per timed block that the clock's own cost does not count.
size_t repeats_for(size_t bytes) {
    size_t repeats = 65536 / bytes;
    return repeats == 0 ? 1 : repeats;
}

void convert_buffer(uint8_t* buffer, size_t pixels, const Conversion& c) {
    size_t step = chunk_pixels * static_cast<size_t>(c.source > c.target ? c.source : c.target);
    for (size_t done = 0; done < pixels; done += chunk_pixels, buffer += step) {
        size_t n = pixels - done < chunk_pixels ? pixels - done : chunk_pixels;
        convert_pixels(buffer, static_cast<int16_t>(n), c.source, c.target);
    }
}

void convert_bench(benchmark::State& state, Conversion c, size_t pixels) {
    size_t widest = static_cast<size_t>(c.source > c.target ? c.source : c.target);
    size_t bytes = pixels * widest;
    std::vector<uint8_t> buffer(bytes);
    for (size_t i = 0; i < bytes; ++i) buffer[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> copy_source(buffer);
    std::vector<uint8_t> copy_target(bytes);
    size_t repeats = repeats_for(bytes);

    PairedTotals totals;
    for (auto _ : state) {
        time_pair(
            state, totals,
            [&] {
                for (size_t r = 0; r < repeats; ++r) {
                    convert_buffer(buffer.data(), pixels, c);
                    benchmark::ClobberMemory();
                }
            },
            [&] {
                for (size_t r = 0; r < repeats; ++r) {
                    std::memcpy(copy_target.data(), copy_source.data(), bytes);
                    benchmark::ClobberMemory();
                }
            });
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::DoNotOptimize(copy_target.data());
    report_pair(state, totals, repeats, bytes * repeats, 0);
}

void register_all() {
    for (size_t pixels : pixel_counts) {
        for (const Conversion& c : conversions) {
            std::string name = "convert_pixels/" + std::to_string(c.source) + "to" +
                               std::to_string(c.target) + "/" + std::to_string(pixels);
            benchmark::RegisterBenchmark(name.c_str(), convert_bench, c, pixels)->UseManualTime();
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
