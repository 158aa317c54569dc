// The board driver's two hot paths into the emulated 32-bit board, trace off:
// board_put_row of a 255-pixel stamp row at 4 bytes a pixel, next to memcpy
// of the row to the same frame-buffer address; and one port write through
// the access layer, next to a plain store into a byte array through a
// function call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board_internal.h"
#include "emu_backend.h"
#include "emu_host.h"
#include "emu_test_hooks.h"
#include "paired_timing.h"
#include "port_io.h"

namespace {

constexpr uint16_t io_base = 0x220;
constexpr uint16_t window_segment = 0xA000;
constexpr int16_t row_pixels = 255;
constexpr size_t row_bytes = row_pixels * 4;
constexpr size_t frame_row_bytes = 512 * 4;
constexpr int16_t stamp_rows = 255;
constexpr size_t port_repeats = 4096;

// The baseline store: kept out of line so that each store costs a call, as
// each access through the access layer does.
[[gnu::noinline]] void store_byte(uint8_t* array, uint16_t index, uint8_t value) {
    array[index] = value;
    benchmark::ClobberMemory();
}

void put_row_bench(benchmark::State& state) {
    std::vector<uint8_t> row(row_bytes);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7 + 3);
    // The baseline's frame buffer: rows of 512 pixels, as the board's.
    std::vector<uint8_t> frame(frame_row_bytes * stamp_rows);

    PairedTotals totals;
    for (auto _ : state) {
        time_pair(
            state, totals,
            [&] {
                for (int16_t y = 0; y < stamp_rows; ++y)
                    board_put_row(row.data(), 0, row_pixels - 1, y);
            },
            [&] {
                for (int16_t y = 0; y < stamp_rows; ++y) {
                    std::memcpy(frame.data() + static_cast<size_t>(y) * frame_row_bytes, row.data(),
                                row_bytes);
                    benchmark::ClobberMemory();
                }
            });
    }
    benchmark::DoNotOptimize(frame.data());
    report_pair(state, totals, stamp_rows, row_bytes * stamp_rows, 4.0);
}
BENCHMARK(put_row_bench)->Name("board_put_row/255x4")->UseManualTime();

void port_access_bench(benchmark::State& state) {
    std::vector<uint8_t> array(4096);
    uint16_t port = static_cast<uint16_t>(io_base + 0x802);

    PairedTotals totals;
    for (auto _ : state) {
        time_pair(
            state, totals,
            [&] {
                for (size_t i = 0; i < port_repeats; ++i)
                    port_out_byte(port, static_cast<uint8_t>(i));
            },
            [&] {
                for (size_t i = 0; i < port_repeats; ++i)
                    store_byte(array.data(), static_cast<uint16_t>(i), static_cast<uint8_t>(i));
            });
    }
    benchmark::DoNotOptimize(array.data());
    report_pair(state, totals, port_repeats, 0, 10.0);
}
BENCHMARK(port_access_bench)->Name("port_out_byte")->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // A default board, whatever the environment says, with no trace.
    for (const char* name :
         {"KALVO", "KALVO+", "KALVOSET", "KALVO_SIM", "KALVO_SIM_PORT", "KALVO_SIM_SEGMENT",
          "KALVO_SIM_TRACE", "KALVO_SIM_DUMP", "KALVO_SIM_SNAPSHOT", "KALVO_SIM_DISPLAY"})
        unsetenv(name);
    emu_setup("32", io_base, window_segment);
    board_use_io(emu_backend());
    if (board_init(-1) != 0 || board_state->pixel_shift != 2) {
        std::fprintf(stderr, "board_bench: the emulated 32-bit board did not start\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
