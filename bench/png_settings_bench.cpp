// The PNG writer's settings measured: each candidate filter, zlib level and
// strategy writes a 4096 x 4096 photo-like picture and a flat drawing; the
// table gives the time and bytes of each next to libpng's defaults (level
// 6, a filter chosen row by row), which kvfconvert used before, and then
// the writer's own default.  Not a timed test: the figures choose the
// default in picture/stamp_png.cpp.
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "png_pictures.h"
#include "stamp_png.h"

namespace {

constexpr unsigned side = 4096;

struct Sink {
    size_t bytes;
};

void count_bytes(png_structp png, png_bytep, size_t length) {
    static_cast<Sink*>(png_get_io_ptr(png))->bytes += length;
}
void no_flush(png_structp) {}

// One PNG written through libpng with these settings; level < 0: libpng's
// defaults.  Returns the bytes written.
size_t write_with(const std::vector<uint8_t>& rgb, int level, int strategy, int filters) {
    Sink sink{0};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &sink, count_bytes, no_flush);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (level >= 0) {
        png_set_compression_level(png, level);
        png_set_compression_strategy(png, strategy);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    }
    png_write_info(png, info);
    for (unsigned y = 0; y < side; ++y) png_write_row(png, &rgb[size_t{y} * side * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return sink.bytes;
}

// Our writer's default, to a stream that counts.
size_t write_default(const std::vector<uint8_t>& rgb) {
    FILE* stream = std::tmpfile();
    StampPicture picture{};
    picture.width = side;
    picture.height = side;
    picture.channels = 3;
    picture.pixels = rgb.data();
    PictureWriteError error{};
    write_png_stream(stream, picture, error);
    const long bytes = std::ftell(stream);
    std::fclose(stream);
    return bytes > 0 ? static_cast<size_t>(bytes) : 0;
}

template <typename F>
double seconds(F f, size_t& bytes) {
    const auto start = std::chrono::steady_clock::now();
    bytes = f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    struct Candidate {
        const char* name;
        int level, strategy, filters;
    };
    const Candidate candidates[] = {
        {"libpng defaults (before)", -1, 0, 0},
        {"up, level 3", 3, Z_DEFAULT_STRATEGY, PNG_FILTER_UP},
        {"up, level 4", 4, Z_DEFAULT_STRATEGY, PNG_FILTER_UP},
        {"up, level 5", 5, Z_DEFAULT_STRATEGY, PNG_FILTER_UP},
        {"up, level 6", 6, Z_DEFAULT_STRATEGY, PNG_FILTER_UP},
        {"up, level 6, filtered", 6, Z_FILTERED, PNG_FILTER_UP},
        {"up, level 3, rle", 3, Z_RLE, PNG_FILTER_UP},
        {"sub, level 4", 4, Z_DEFAULT_STRATEGY, PNG_FILTER_SUB},
        {"paeth, level 4", 4, Z_DEFAULT_STRATEGY, PNG_FILTER_PAETH},
        {"all, level 3", 3, Z_DEFAULT_STRATEGY, PNG_ALL_FILTERS},
        {"all, level 4", 4, Z_DEFAULT_STRATEGY, PNG_ALL_FILTERS},
    };
    const std::vector<uint8_t> pictures[2] = {photo_like_rgb(side),
                                              drawing_rgb(drawing_indices(side))};
    const char* names[2] = {"photo", "flat"};
    double base_time[2] = {0, 0};
    size_t base_bytes[2] = {0, 0};
    std::printf("%-28s %-6s %9s %11s %7s %7s\n", "settings", "image", "seconds", "bytes", "time",
                "size");
    for (const Candidate& c : candidates) {
        for (int p = 0; p < 2; ++p) {
            size_t bytes = 0;
            const double t = seconds(
                [&] { return write_with(pictures[p], c.level, c.strategy, c.filters); }, bytes);
            if (c.level < 0) {
                base_time[p] = t;
                base_bytes[p] = bytes;
            }
            std::printf("%-28s %-6s %9.3f %11zu %6.2fx %6.3fx\n", c.name, names[p], t, bytes,
                        t / base_time[p], double(bytes) / base_bytes[p]);
        }
    }
    for (int p = 0; p < 2; ++p) {
        size_t bytes = 0;
        const double t = seconds([&] { return write_default(pictures[p]); }, bytes);
        std::printf("%-28s %-6s %9.3f %11zu %6.2fx %6.3fx\n", "the writer's default", names[p], t,
                    bytes, t / base_time[p], double(bytes) / base_bytes[p]);
    }
    return 0;
}
