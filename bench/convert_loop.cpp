// The baseline of kvfconvert's archive benchmark: one thread converting
// each FILE into OUTDIR/NAME.png through libkvf's C interface (rows in the
// file's natural pixel format) and libpng with its default compression and
// filters, as plainly as a C program would.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvf/kvf.h"

namespace {

// Each libkvf call runs only while the status is still KVF_OK, and the output is created only once
// decoding has started, so an unreadable input leaves no new PNG. Rows then pass one at a time
// through a single buffer from the reader to libpng. main names each output, carries on after a
// failed file and returns 1 at the end if one failed.
bool convert(const char* path, const std::string& output) {
    KvfReader* reader = nullptr;
    KvfStatus status = kvf_create(nullptr, &reader);
    if (status == KVF_OK) status = kvf_open_path(reader, path);
    KvfPictureInfo info{};
    if (status == KVF_OK) status = kvf_picture_info(reader, KVF_PICTURE_IMAGE, &info);
    const KvfPixelFormat format = static_cast<KvfPixelFormat>(info.natural_format);
    if (status == KVF_OK) status = kvf_decode_start(reader, KVF_PICTURE_IMAGE, format);
    FILE* file = status == KVF_OK ? std::fopen(output.c_str(), "wb") : nullptr;
    if (file == nullptr) {
        kvf_close(reader);
        return false;
    }
    // The natural format's value doubles as its bytes per pixel: 2048 pixels in format 3 need 6144
    // bytes.
    const size_t row_bytes = size_t{info.width} * info.natural_format;
    png_bytep row = static_cast<png_bytep>(std::malloc(row_bytes));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop png_info = png_create_info_struct(png);
    bool ok = false;
    // libpng reports an error by jumping back here with a nonzero value, which skips the block and
    // goes on to the cleanup.
    if (row != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        const int type = info.natural_format == 1   ? PNG_COLOR_TYPE_GRAY
                         : info.natural_format == 3 ? PNG_COLOR_TYPE_RGB
                                                    : PNG_COLOR_TYPE_RGB_ALPHA;
        png_init_io(png, file);
        png_set_IHDR(png, png_info, info.width, info.height, 8, type, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, png_info);
        ok = true;
        for (uint32_t y = 0; y < info.height && ok; ++y) {
            // A row that fails to decode ends the loop and leaves the PNG without its end chunk.
            ok = kvf_decode_row(reader, row, row_bytes) == KVF_OK;
            if (ok) png_write_row(png, row);
        }
        if (ok) png_write_end(png, png_info);
    }
    png_destroy_write_struct(&png, &png_info);
    std::free(row);
    kvf_close(reader);
    // fclose stands first so that the file is closed even when the conversion failed.
    return std::fclose(file) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: convert_loop OUTDIR FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        const char* slash = std::strrchr(argv[i], '/');
        std::string name = slash != nullptr ? slash + 1 : argv[i];
        // The folder part is already gone, so only a dot in the file name counts: in/f000001.kvf
        // becomes f000001.
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.resize(dot);
        if (!convert(argv[i], std::string(argv[1]) + "/" + name + ".png")) {
            std::fprintf(stderr, "convert_loop: %s failed\n", argv[i]);
            status = 1;
        }
    }
    return status;
}
