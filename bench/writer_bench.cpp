// kvf_writer_write_rows of a 4096 x 4096 RGBA picture into memory, as type 2
// (32-bit, uncompressed) and type 10 (32-bit, run-length, the runs of a
// drawing and the noise of a photograph), each next to a plain
// hand-written C loop doing the same packing (B, G, R, A; the same
// packets), in the same run.  The rows are given in stored order, as the
// loop reads them; a third figure gives them top row first, spooled.  The
// goal is within 1.3x of the loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <kvf/kvf.h>

#include "drawing_pixels.h"
#include "paired_timing.h"

namespace {

constexpr uint32_t side = 4096;
constexpr double goal = 1.3;

// R, G, B, A of the drawing.
std::vector<uint8_t> picture() { return drawing_pixels(size_t{side} * side, 4); }

// The bytes written, into a buffer kept between runs.
struct Output {
    std::vector<uint8_t> bytes;
    size_t used = 0;
};

int take(void* context, const void* data, size_t length) {
    Output& out = *static_cast<Output*>(context);
    if (out.used + length > out.bytes.size()) out.bytes.resize(out.used + length);
    std::memcpy(out.bytes.data() + out.used, data, length);
    out.used += length;
    return 0;
}

inline bool same_pixel(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 4) == 0; }

// The C loop: the header, then the rows bottom first, each R, G, B, A
// turned into B, G, R, A and, run-length, packed as the writer packs
// (runs of 2 or more, raw packets up to the next run, 128 pixels at most).
size_t plain_write(const uint8_t* rgba, bool packets, uint8_t* out) {
    uint8_t* at = out + 18;
    std::vector<uint8_t> row(size_t{side} * 4);
    for (uint32_t k = 0; k < side; ++k) {
        const uint8_t* in = rgba + size_t{side - 1 - k} * side * 4;
        for (uint32_t x = 0; x < side; ++x) {
            row[4 * x] = in[4 * x + 2];
            row[4 * x + 1] = in[4 * x + 1];
            row[4 * x + 2] = in[4 * x];
            row[4 * x + 3] = in[4 * x + 3];
        }
        if (!packets) {
            std::memcpy(at, row.data(), row.size());
            at += row.size();
            continue;
        }
        const uint8_t* p = row.data();
        uint32_t x = 0;
        while (x < side) {
            uint32_t run = 1;
            while (run < 128 && x + run < side && same_pixel(p + 4 * x, p + 4 * (x + run))) ++run;
            if (run >= 2) {
                *at++ = static_cast<uint8_t>(0x80 | (run - 1));
                std::memcpy(at, p + 4 * x, 4);
                at += 4;
                x += run;
                continue;
            }
            const uint32_t start = x++;
            while (x < side && x - start < 128 && !(x + 1 < side && same_pixel(p + 4 * x, p + 4 * (x + 1)))) ++x;
            const uint32_t count = x - start;
            *at++ = static_cast<uint8_t>(count - 1);
            std::memcpy(at, p + 4 * start, size_t{count} * 4);
            at += size_t{count} * 4;
        }
    }
    return static_cast<size_t>(at - out);
}

KvfStatus writer_write(const uint8_t* rgba, uint32_t type, bool stored_order, Output& out) {
    out.used = 0;
    KvfWriter* writer = nullptr;
    KvfStatus status = kvf_writer_create(nullptr, &writer);
    if (status != KVF_OK) return status;
    KvfWriteImage image;
    kvf_write_image_init(&image);
    image.width = side;
    image.height = side;
    image.image_type = type;
    image.pixel_depth = 32;
    image.attribute_bits = 8;
    image.flags = KVF_WRITE_PLAIN | (stored_order ? KVF_WRITE_ROWS_STORED_ORDER : 0);
    status = kvf_writer_to_callback(writer, take, &out);
    if (status == KVF_OK) status = kvf_writer_set_image(writer, &image);
    const size_t row_bytes = size_t{side} * 4;
    for (uint32_t k = 0; k < side && status == KVF_OK; ++k) {
        const uint32_t y = stored_order ? side - 1 - k : k;
        status = kvf_writer_write_rows(writer, KVF_PIXELS_RGBA, rgba + y * row_bytes, row_bytes, 1);
    }
    if (status == KVF_OK) status = kvf_writer_finish(writer);
    kvf_writer_close(writer);
    return status;
}

void writer_bench(benchmark::State& state, uint32_t type, bool stored_order) {
    const std::vector<uint8_t> rgba = picture();
    Output out;
    out.bytes.resize(size_t{side} * side * 5);
    std::vector<uint8_t> plain(size_t{side} * side * 5);
    size_t plain_length = 0;
    PairedTotals totals;
    bool same = true;
    for (auto _ : state) {
        time_pair(
            state, totals,
            [&] {
                const KvfStatus status = writer_write(rgba.data(), type, stored_order, out);
                if (status != KVF_OK) state.SkipWithError(kvf_status_text(status));
                benchmark::ClobberMemory();
            },
            [&] {
                plain_length = plain_write(rgba.data(), type == 10, plain.data());
                benchmark::ClobberMemory();
            });
        // The same bytes after the header.
        same = same && out.used == plain_length &&
               std::memcmp(out.bytes.data() + 18, plain.data() + 18, plain_length - 18) == 0;
    }
    if (!same) state.SkipWithError("the writer and the loop disagree");
    report_pair(state, totals, 1, size_t{side} * side * 4, stored_order ? goal : 0);
    state.counters["file_bytes"] = static_cast<double>(out.used);
}

} // namespace

BENCHMARK_CAPTURE(writer_bench, type2_32bit_4096, 2u, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer_bench, type10_32bit_4096, 10u, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer_bench, type10_32bit_4096_top_row_first, 10u, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
