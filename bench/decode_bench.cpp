// kvf_decode of a 4096 x 4096 bottom-up image from memory into RGBA: type 2
// (24-bit) and type 10 (24-bit, run-length with the runs of a drawing and
// the noise of a photograph), each next to a plain hand-written C loop doing
// the same conversion, rows flipped upright, in the same run; and of
// colour-mapped images into RGB, type 1 and type 9 (8-bit indices into 256
// entries of 24 bits), next to a loop looking each index up.  The goal is
// within 1.3x of that loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <kvf/kvf.h>

#include "drawing_pixels.h"
#include "kvf_builder.h"
#include "paired_timing.h"

namespace {

constexpr uint32_t side = 4096;
constexpr double goal = 1.3;

// Upright B, G, R bytes of the drawing.
std::vector<uint8_t> stored_pixels() { return drawing_pixels(size_t{side} * side, 3); }

std::vector<uint8_t> image_file(uint8_t type, const std::vector<uint8_t>& stored) {
    KvfFixture f;
    f.header.image_type = type;
    f.header.width = side;
    f.header.height = side;
    f.pixels = type == 10 ? run_length_packets(stored, 3) : stored;
    return build_kvf(f);
}

// The C loops: bottom-up rows of B, G, R into upright R, G, B, 255.
void plain_uncompressed(const uint8_t* data, uint8_t* out) {
    for (uint32_t k = 0; k < side; ++k) {
        const uint8_t* in = data + size_t{k} * side * 3;
        uint8_t* row = out + size_t{side - 1 - k} * side * 4;
        for (uint32_t x = 0; x < side; ++x) {
            row[4 * x] = in[3 * x + 2];
            row[4 * x + 1] = in[3 * x + 1];
            row[4 * x + 2] = in[3 * x];
            row[4 * x + 3] = 255;
        }
    }
}

void plain_run_length(const uint8_t* data, const uint8_t* end, uint8_t* out) {
    uint32_t x = 0, k = 0;
    uint8_t* row = out + size_t{side - 1} * side * 4;
    while (k < side && data < end) {
        const uint8_t head = *data++;
        uint32_t count = (head & 0x7Fu) + 1;
        const bool run = (head & 0x80) != 0;
        if (end - data < (run ? 3 : 3 * static_cast<long>(count))) return;
        while (count > 0 && k < side) {
            // The part of the packet in this row.
            const uint32_t n = count < side - x ? count : side - x;
            uint8_t* p = row + 4 * x;
            if (run) {
                const uint8_t r = data[2], g = data[1], b = data[0];
                for (uint32_t i = 0; i < n; ++i, p += 4) {
                    p[0] = r;
                    p[1] = g;
                    p[2] = b;
                    p[3] = 255;
                }
            } else {
                for (uint32_t i = 0; i < n; ++i, p += 4, data += 3) {
                    p[0] = data[2];
                    p[1] = data[1];
                    p[2] = data[0];
                    p[3] = 255;
                }
            }
            count -= n;
            x += n;
            if (x == side) {
                x = 0;
                if (++k < side) row -= size_t{side} * 4;
            }
        }
        if (run) data += 3;
    }
}

// 8-bit indices (every third byte of the stored colours) and a map of 256
// entries of B, G, R.
std::vector<uint8_t> mapped_file(uint8_t type, const std::vector<uint8_t>& stored,
                                 std::vector<uint8_t>& rgb_map) {
    std::vector<uint8_t> indices(size_t{side} * side);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = stored[3 * i];
    KvfFixture f;
    f.header.image_type = type;
    f.header.color_map_type = 1;
    f.header.color_map_length = 256;
    f.header.color_map_entry_size = 24;
    f.header.pixel_depth = 8;
    f.header.width = side;
    f.header.height = side;
    rgb_map.resize(256 * 3);
    f.color_map = std::vector<uint8_t>();
    for (unsigned i = 0; i < 256; ++i) {
        const uint8_t b = uint8_t(i * 7), g = uint8_t(255 - i), r = uint8_t(i * 3 + 1);
        f.color_map->insert(f.color_map->end(), {b, g, r});
        rgb_map[3 * i] = r;
        rgb_map[3 * i + 1] = g;
        rgb_map[3 * i + 2] = b;
    }
    f.pixels = type == 9 ? run_length_packets(indices, 1) : indices;
    return build_kvf(f);
}

// The C loops for the colour-mapped files: each index looked up in the map.
void plain_mapped(const uint8_t* data, const uint8_t* map, uint8_t* out) {
    for (uint32_t k = 0; k < side; ++k) {
        const uint8_t* in = data + size_t{k} * side;
        uint8_t* row = out + size_t{side - 1 - k} * side * 3;
        for (uint32_t x = 0; x < side; ++x) std::memcpy(row + 3 * x, map + 3 * in[x], 3);
    }
}

void plain_mapped_run_length(const uint8_t* data, const uint8_t* end, const uint8_t* map,
                             uint8_t* out) {
    uint32_t x = 0, k = 0;
    uint8_t* row = out + size_t{side - 1} * side * 3;
    while (k < side && data < end) {
        const uint8_t head = *data++;
        uint32_t count = (head & 0x7Fu) + 1;
        const bool run = (head & 0x80) != 0;
        if (end - data < (run ? 1 : static_cast<long>(count))) return;
        while (count > 0 && k < side) {
            const uint32_t n = count < side - x ? count : side - x;
            uint8_t* p = row + 3 * x;
            if (run) {
                const uint8_t* colour = map + 3 * data[0];
                for (uint32_t i = 0; i < n; ++i, p += 3) std::memcpy(p, colour, 3);
            } else {
                for (uint32_t i = 0; i < n; ++i, p += 3) std::memcpy(p, map + 3 * *data++, 3);
            }
            count -= n;
            x += n;
            if (x == side) {
                x = 0;
                if (++k < side) row -= size_t{side} * 3;
            }
        }
        if (run) data += 1;
    }
}

// Times kvf_decode of `file` into `format` next to `baseline` (which
// writes the same bytes into its argument) and checks they agree.
template <typename Baseline>
void decode_against(benchmark::State& state, const std::vector<uint8_t>& file,
                    KvfPixelFormat format, Baseline&& baseline) {
    KvfReader* reader = nullptr;
    if (kvf_create(nullptr, &reader) != KVF_OK ||
        kvf_open_memory(reader, file.data(), file.size()) != KVF_OK) {
        state.SkipWithError("cannot open the image");
        kvf_close(reader);
        return;
    }
    std::vector<uint8_t> decoded(size_t{side} * side * static_cast<unsigned>(format));
    std::vector<uint8_t> plain(decoded.size());
    PairedTotals totals;
    bool same = true;
    for (auto _ : state) {
        time_pair(
            state, totals,
            [&] {
                const KvfStatus status = kvf_decode(reader, KVF_PICTURE_IMAGE, format,
                                                    decoded.data(), decoded.size(), nullptr);
                if (status != KVF_OK) state.SkipWithError(kvf_status_text(status));
                benchmark::ClobberMemory();
            },
            [&] {
                baseline(plain.data());
                benchmark::ClobberMemory();
            });
        same = same && decoded == plain;
    }
    kvf_close(reader);
    if (!same) state.SkipWithError("the decoder and the loop disagree");
    report_pair(state, totals, 1, 0, goal);
    const double pixels = double(side) * side * static_cast<double>(state.iterations());
    state.counters["pixels_per_second"] = pixels / totals.subject_seconds;
    state.counters["baseline_pixels_per_second"] = pixels / totals.baseline_seconds;
}

void mapped_decode_bench(benchmark::State& state, uint8_t type) {
    std::vector<uint8_t> rgb_map;
    const std::vector<uint8_t> file = mapped_file(type, stored_pixels(), rgb_map);
    const uint8_t* data = file.data() + 18 + 256 * 3;
    decode_against(state, file, KVF_PIXELS_RGB, [&](uint8_t* out) {
        if (type == 9) {
            plain_mapped_run_length(data, file.data() + file.size(), rgb_map.data(), out);
        } else {
            plain_mapped(data, rgb_map.data(), out);
        }
    });
}

void decode_bench(benchmark::State& state, uint8_t type) {
    const std::vector<uint8_t> file = image_file(type, stored_pixels());
    decode_against(state, file, KVF_PIXELS_RGBA, [&](uint8_t* out) {
        if (type == 10) {
            plain_run_length(file.data() + 18, file.data() + file.size(), out);
        } else {
            plain_uncompressed(file.data() + 18, out);
        }
    });
    if (type == 10) state.counters["packed_bytes"] = static_cast<double>(file.size());
}

} // namespace

BENCHMARK_CAPTURE(decode_bench, type2_24bit_4096, uint8_t{2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_bench, type10_24bit_4096, uint8_t{10})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(mapped_decode_bench, type1_8bit_4096_rgb, uint8_t{1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mapped_decode_bench, type9_8bit_4096_rgb, uint8_t{9})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
