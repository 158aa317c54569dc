#include "stamp_png.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// The state libpng's callbacks report into.
struct PngSink {
    FILE* stream;
    PngWriteError* error;
};

void set_message(PngWriteError& error, const char* text) {
    std::snprintf(error.message, sizeof error.message, "%s", text);
}

void on_png_error(png_structp png, png_const_charp text) {
    PngSink* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    // A failed write has already recorded its errno; keep that cause.
    if (sink->error->system_error == 0 && sink->error->message[0] == '\0') {
        set_message(*sink->error, text);
    }
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, size_t length) {
    PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, sink->stream) != length) {
        sink->error->system_error = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

void on_png_flush(png_structp) {}

png_voidp allocate_for_png(png_structp png, png_alloc_size_t size) {
    const KvfAllocator* allocator = static_cast<const KvfAllocator*>(png_get_mem_ptr(png));
    return allocator->allocate(allocator->context, size);
}

void release_for_png(png_structp png, png_voidp pointer) {
    const KvfAllocator* allocator = static_cast<const KvfAllocator*>(png_get_mem_ptr(png));
    allocator->release(allocator->context, pointer);
}

int color_type(unsigned channels) {
    if (channels == 1) return PNG_COLOR_TYPE_GRAY;
    return channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
}

void set_text(png_structp png, png_infop info, const PngText& text) {
    png_text chunk{};
    chunk.compression = text.utf8 ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
    chunk.key = const_cast<char*>(text.keyword);
    chunk.text = const_cast<char*>(text.text);
    if (text.utf8) {
        chunk.itxt_length = text.length;
    } else {
        chunk.text_length = text.length;
    }
    png_set_text(png, info, &chunk, 1);
}

// The libpng calls, apart from anything with a destructor: a longjmp out
// of libpng lands in this frame.  `row` holds one row for a row source.
bool encode(png_structp png, png_infop info, const StampPicture& picture, uint8_t* row,
            PngWriteError& error) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_IHDR(png, info, picture.width, picture.height, 8, color_type(picture.channels),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (picture.aspect_numerator != 0 && picture.aspect_denominator != 0) {
        png_set_pHYs(png, info, picture.aspect_denominator, picture.aspect_numerator,
                     PNG_RESOLUTION_UNKNOWN);
    }
    uint32_t gamma = 0;
    if (png_gamma_value(picture.gamma_numerator, picture.gamma_denominator, gamma)) {
        png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(gamma));
    }
    for (size_t i = 0; i < picture.text_count; ++i) set_text(png, info, picture.texts[i]);
    png_write_info(png, info);
    const size_t row_bytes = static_cast<size_t>(picture.width) * picture.channels;
    for (uint32_t y = 0; y < picture.height; ++y) {
        if (picture.pixels != nullptr) {
            png_write_row(png, picture.pixels + y * row_bytes);
        } else if (picture.rows->next(picture.rows->context, row)) {
            png_write_row(png, row);
        } else {
            error.rows_failed = true;
            return false;
        }
    }
    png_write_end(png, info);
    return true;
}

} // namespace

bool png_gamma_value(uint16_t numerator, uint16_t denominator, uint32_t& value) {
    if (numerator == 0 || denominator == 0) return false;
    const uint64_t scaled = (200000ull * denominator + numerator) / (2ull * numerator);
    if (scaled < 16 || scaled > 625000000ull) return false;
    value = static_cast<uint32_t>(scaled);
    return true;
}

bool write_png_stream(FILE* stream, const StampPicture& picture, PngWriteError& error,
                      const KvfAllocator* allocator) {
    error = PngWriteError{};
    PngSink sink{stream, &error};
    png_structp png =
        allocator == nullptr
            ? png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_png_error, on_png_warning)
            : png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &sink, on_png_error, on_png_warning,
                                        const_cast<KvfAllocator*>(allocator), allocate_for_png,
                                        release_for_png);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        set_message(error, "out of memory");
        return false;
    }
    png_set_write_fn(png, &sink, on_png_write, on_png_flush);
    // A row source's rows go through one buffer, from libpng's allocator.
    uint8_t* row = nullptr;
    bool ok = true;
    if (picture.pixels == nullptr && picture.rows != nullptr) {
        const png_alloc_size_t row_bytes = static_cast<png_alloc_size_t>(picture.width) *
                                           (picture.channels != 0 ? picture.channels : 1);
        row = static_cast<uint8_t*>(png_malloc_warn(png, row_bytes != 0 ? row_bytes : 1));
        if (row == nullptr) {
            set_message(error, "out of memory");
            ok = false;
        }
    } else if (picture.pixels == nullptr) {
        set_message(error, "no pixels given");
        ok = false;
    }
    if (ok) ok = encode(png, info, picture, row, error);
    png_free(png, row);
    png_destroy_write_struct(&png, &info);
    if (ok && std::fflush(stream) != 0) {
        error.system_error = errno != 0 ? errno : EIO;
        ok = false;
    }
    return ok;
}

bool write_png_file(const OutputTarget& target, const StampPicture& picture, mode_t new_mode,
                    const char* temporary_prefix, PngWriteError& error) {
    error = PngWriteError{};
    OutputReplacement output;
    if (!begin_output_replacement(target, temporary_prefix, new_mode, output, error.system_error)) {
        if (error.system_error == 0) set_message(error, output_cause(target).c_str());
        return false;
    }
    FILE* stream = fdopen(output.descriptor, "wb");
    if (stream == nullptr) {
        error.system_error = errno;
        close(output.descriptor);
        discard_output_replacement(output);
        return false;
    }
    bool ok = write_png_stream(stream, picture, error);
    if (std::fclose(stream) != 0 && ok) {
        error.system_error = errno;
        ok = false;
    }
    if (ok && !commit_output_replacement(output, error.system_error)) ok = false;
    if (!ok) discard_output_replacement(output);
    return ok;
}
