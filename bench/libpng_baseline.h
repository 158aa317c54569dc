// The baseline of the PNG-writing programs' benchmarks: libpng alone
// writing an upright RGB picture straight to a file with the settings the
// programs use for square pixels and a gamma of 2.2 (pHYs 1:1, gAMA 45455,
// the given tEXt chunks, libpng's default compression and filters).
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct BaselineText {
    const char* keyword;
    const char* text;
};

inline bool encode_with_libpng(const std::string& path, uint32_t width, uint32_t height,
                               const uint8_t* rgb, const BaselineText* texts = nullptr,
                               size_t text_count = 0) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_pHYs(png, info, 1, 1, PNG_RESOLUTION_UNKNOWN);
        png_set_gAMA_fixed(png, info, 45455);
        for (size_t i = 0; i < text_count; ++i) {
            png_text chunk{};
            chunk.compression = PNG_TEXT_COMPRESSION_NONE;
            chunk.key = const_cast<char*>(texts[i].keyword);
            chunk.text = const_cast<char*>(texts[i].text);
            png_set_text(png, info, &chunk, 1);
        }
        png_write_info(png, info);
        const size_t row_bytes = size_t{width} * 3;
        for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgb + y * row_bytes);
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}
