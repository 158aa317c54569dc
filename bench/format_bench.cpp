// kvfconvert's formats measured on 4096 x 4096 pictures, in one process:
// the sizes of the TIFF and of the palette PNG next to the RGB PNG that
// libpng's defaults (kvfconvert's settings before it chose its own) write
// of the same picture, and the time of converting a PNG to KVF next to
// libpng decoding that PNG alone.  Prints a table; not a timed test.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kvf_builder.h"
#include "kvfconvert_run.h"
#include "libpng_baseline.h"
#include "png_pictures.h"

namespace {

// One RGB picture of this side takes 4096 x 4096 x 3 = 50,331,648 bytes, and the drawing's indices
// a third of that.
constexpr unsigned side = 4096;

// A path that stat cannot read gives 0, so a missing output appears in the table as 0 bytes
// instead of ending the run.
size_t size_of(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<size_t>(status.st_size) : 0;
}

// Runs the converter inside this process, so the time includes no process start. The strings are
// taken by value because argv needs writable characters that live until the call returns.
double seconds_of(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    // The closing null follows the argv convention and is left out of the count passed below.
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    // A failed conversion ends the benchmark, so its time never reaches the table.
    if (kvfconvert_run(static_cast<int>(argv.size() - 1), argv.data()) != 0) std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// libpng decoding a PNG row by row, nothing else.
double libpng_decode_seconds(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers given above, libpng reports an error by jumping back here, and the
    // benchmark stops.
    if (setjmp(png_jmpbuf(png)) != 0) std::abort();
    png_init_io(png, file);
    png_read_info(png, info);
    // The row size is known only once png_read_info has read the header; the one buffer is then
    // reused for each row.
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    // A single pass over the rows is enough because encode_with_libpng writes the picture without
    // interlacing.
    for (uint32_t y = 0; y < png_get_image_height(png, info); ++y) {
        png_read_row(png, row.data(), nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    // mkdtemp fills in the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder_template[] = "/tmp/kvf-format-bench-XXXXXX";
    const char* made = mkdtemp(folder_template);
    if (made == nullptr) return 1;
    const std::string folder = made;
    const std::string photo_kvf = folder + "/photo.kvf", drawing_kvf = folder + "/drawing.kvf";

    const std::vector<uint8_t> rgb = photo_like_rgb(side);
    KvfFixture photo;
    photo.header.width = side;
    photo.header.height = side;
    photo.header.pixel_depth = 24;
    // Marks the rows as stored top first, the order in which photo_like_rgb makes them, so no row
    // has to be moved.
    photo.header.image_descriptor = 0x20;
    std::vector<uint8_t> bgr(rgb.size());
    // The file holds each pixel as B, G, R: an RGB pixel 10, 20, 30 is stored as 30, 20, 10.
    for (size_t i = 0; i < rgb.size(); i += 3) {
        bgr[i] = rgb[i + 2];
        bgr[i + 1] = rgb[i + 1];
        bgr[i + 2] = rgb[i];
    }
    photo.pixels = bgr;
    write_kvf(photo_kvf, photo);

    const std::vector<uint8_t> indices = drawing_indices(side);
    KvfFixture drawing;
    // A colour-mapped picture: each pixel is a one-byte index into six entries of 24 bits, which
    // makes a map of 6 x 3 = 18 bytes.
    drawing.header.image_type = 1;
    drawing.header.color_map_type = 1;
    drawing.header.color_map_length = 6;
    drawing.header.color_map_entry_size = 24;
    drawing.header.width = side;
    drawing.header.height = side;
    drawing.header.pixel_depth = 8;
    drawing.header.image_descriptor = 0x20;
    std::vector<uint8_t> map;
    // Map entries are in B, G, R order too, so the colour 20, 30, 120 goes in as 120, 30, 20.
    for (const auto& c : drawing_colours) map.insert(map.end(), {c[2], c[1], c[0]});
    // The libpng baseline takes only RGB, so the indices are expanded for it while the KVF file
    // keeps them.
    const std::vector<uint8_t> drawing_pixels = drawing_rgb(indices);
    drawing.color_map = map;
    drawing.pixels = indices;
    write_kvf(drawing_kvf, drawing);

    std::printf("%-44s %12s %8s %9s\n", "output", "bytes", "size", "seconds");
    struct Picture {
        const char* name;
        const std::string* kvf;
        const std::vector<uint8_t>* rgb;
    };
    const Picture pictures[] = {{"photo-like", &photo_kvf, &rgb},
                                {"drawing (6-colour map)", &drawing_kvf, &drawing_pixels}};
    for (const Picture& p : pictures) {
        const std::string before = folder + "/before.png";
        // The baseline comes first because its size is the divisor for the rows printed after it.
        const auto start = std::chrono::steady_clock::now();
        encode_with_libpng(before, side, side, p.rgb->data());
        const double before_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const size_t base = size_of(before);
        std::printf("%-44s %12zu %7.3fx %9.3f\n",
                    (std::string(p.name) + ": RGB PNG, libpng defaults").c_str(), base, 1.0,
                    before_seconds);
        // No option names a format: the first and third entries differ only in the output name,
        // whose ending selects PNG or TIFF.
        const struct {
            const char* what;
            std::vector<std::string> options;
            const char* name;
        } outputs[] = {{"PNG (palette for the map)", {}, "out.png"},
                       {"RGB PNG (--rgb)", {"--rgb"}, "rgb.png"},
                       {"TIFF", {}, "out.tif"},
                       {"TIFF --level 9", {"--level", "9"}, "best.tif"}};
        for (const auto& o : outputs) {
            std::vector<std::string> arguments = {"kvfconvert"};
            arguments.insert(arguments.end(), o.options.begin(), o.options.end());
            arguments.insert(arguments.end(), {"-o", folder + "/" + o.name, *p.kvf});
            const double t = seconds_of(arguments);
            const size_t bytes = size_of(folder + "/" + o.name);
            std::printf("%-44s %12zu %7.3fx %9.3f\n", (std::string(p.name) + ": " + o.what).c_str(),
                        bytes, double(bytes) / base, t);
        }
    }
    // PNG to KVF next to libpng's decode of the same PNG.
    const std::string png = folder + "/photo.png";
    encode_with_libpng(png, side, side, rgb.data());
    // Each side keeps its fastest of three alternating runs, which dampens passing machine load;
    // the two minima may come from different rounds.
    double best_decode = 1e9, best_convert = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double d = libpng_decode_seconds(png);
        const double c = seconds_of({"kvfconvert", "-o", folder + "/back.kvf", png});
        if (d < best_decode) best_decode = d;
        if (c < best_convert) best_convert = c;
    }
    std::printf("PNG to KVF (run-length, stamp): %.3f s; libpng's decode alone: %.3f s; %.2fx\n",
                best_convert, best_decode, best_convert / best_decode);
    // Leaves out run-length packing and the stamp, to show what the conversion costs without them;
    // timed once, against the best decode above.
    const double uncompressed = seconds_of(
        {"kvfconvert", "--uncompressed", "--no-stamp", "-o", folder + "/plain.kvf", png});
    std::printf("PNG to KVF (uncompressed, no stamp): %.3f s; %.2fx\n", uncompressed,
                uncompressed / best_decode);
    // Removes the folder with all the pictures in it; the exit status is 1 when that fails, even
    // though the table has been printed.
    std::string command = "rm -rf '" + folder + "'";
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
