/*
 * Encodes a picture as an 8-bit PNG through libpng, from pixels in memory or from a row source.
 * write_png_stream sets up libpng's structures and the row buffer, then encode makes the calls
 * that may fail and jump back; png_sink and write_png_file lead into the same path. The first rows
 * of a row source are fetched ahead, because png_compression picks filters and level from them
 * before the header is written. Failures end up in one PictureWriteError, where the errno of a
 * failed write takes precedence over libpng's text.
 */
#include "stamp_png.h"

#include <fcntl.h>
#include <png.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// The state libpng's callbacks report into.
struct PngSink {
    // Both pointers are borrowed from write_png_stream, whose frame outlives the libpng structure
    // that uses them.
    FILE* stream;
    PictureWriteError* error;
};

void on_png_error(png_structp png, png_const_charp text) {
    PngSink* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    // A failed write has already recorded its errno; keep that cause.
    if (sink->error->system_error == 0 && sink->error->message[0] == '\0') {
        set_write_message(*sink->error, text);
    }
    // libpng does not allow an error handler to return. During encoding, control lands at the
    // setjmp in encode.
    png_longjmp(png, 1);
}

// Given so that libpng does not print warnings to standard error, as its default handler does.
void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, size_t length) {
    PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, sink->stream) != length) {
        // A zero here would read as "no system error", so EIO stands in when a short write left
        // errno unset.
        sink->error->system_error = errno != 0 ? errno : EIO;
        // This does not return. Its text is not kept, since on_png_error finds system_error
        // already set.
        png_error(png, "write failed");
    }
}

// Replaces libpng's default flush; write_png_stream flushes the stream once, at the end.
void on_png_flush(png_structp) {}

png_voidp allocate_for_png(png_structp png, png_alloc_size_t size) {
    // The memory pointer is the allocator that write_png_stream gave to png_create_write_struct_2.
    const KvfAllocator* allocator = static_cast<const KvfAllocator*>(png_get_mem_ptr(png));
    return allocator->allocate(allocator->context, size);
}

void release_for_png(png_structp png, png_voidp pointer) {
    const KvfAllocator* allocator = static_cast<const KvfAllocator*>(png_get_mem_ptr(png));
    allocator->release(allocator->context, pointer);
}

// A palette of 0 or more than 256 entries counts as none, and the rows are then treated as
// samples.
bool has_palette(const StampPicture& picture) {
    return picture.palette != nullptr && picture.palette_size >= 1 && picture.palette_size <= 256;
}

int color_type(const StampPicture& picture) {
    if (has_palette(picture)) return PNG_COLOR_TYPE_PALETTE;
    const unsigned channels = picture.channels;
    if (channels == 1) return PNG_COLOR_TYPE_GRAY;
    if (channels == 2) return PNG_COLOR_TYPE_GRAY_ALPHA;
    return channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
}

void set_text(png_structp png, png_infop info, const PngText& text) {
    png_text chunk{};
    chunk.compression = text.utf8 ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
    // png_text has non-const fields, but libpng only copies from them, which is also why the chunk
    // can live on this frame.
    chunk.key = const_cast<char*>(text.keyword);
    chunk.text = const_cast<char*>(text.text);
    if (text.utf8) {
        chunk.itxt_length = text.length;
    } else {
        chunk.text_length = text.length;
    }
    png_set_text(png, info, &chunk, 1);
}

// PLTE from the RGBA entries, and tRNS up to the last entry that is not
// opaque.
void set_palette(png_structp png, png_infop info, const StampPicture& picture) {
    png_color colours[256] = {};
    png_byte alpha[256] = {};
    int transparent = 0;
    for (unsigned i = 0; i < picture.palette_size; ++i) {
        const uint8_t* entry = picture.palette + 4 * i;
        colours[i] = png_color{entry[0], entry[1], entry[2]};
        alpha[i] = entry[3];
        // Remembers one past the last entry that is not opaque. Alphas of 255, 0, 255, 255 give 2,
        // so tRNS holds 255 and 0; PNG takes the entries after it as opaque.
        if (entry[3] != 255) transparent = static_cast<int>(i) + 1;
    }
    png_set_PLTE(png, info, colours, static_cast<int>(picture.palette_size));
    if (transparent > 0) png_set_tRNS(png, info, alpha, transparent, nullptr);
}

// Palette rows take one byte a pixel whatever `channels` says: at a width of 100, RGB needs 300
// bytes and indices 100.
size_t png_row_bytes(const StampPicture& picture) {
    return static_cast<size_t>(picture.width) *
           (picture.channels != 0 && !has_palette(picture) ? picture.channels : 1);
}

// The rows the default settings are chosen from: the first ones, which a
// row source gives before anything is compressed.
uint32_t sample_row_count(const StampPicture& picture) {
    return picture.height < png_sample_rows ? picture.height : png_sample_rows;
}

// The libpng calls, apart from anything with a destructor: a longjmp out
// of libpng lands in this frame.  `rows` holds the sample rows of a row
// source, the first of them reused for every later row.
bool encode(png_structp png, png_infop info, const StampPicture& picture, uint8_t* rows,
            PictureWriteError& error) {
    // The direct call returns 0. A later libpng error returns here a second time with a non-zero
    // value, and write_png_stream then frees the buffer and the structures.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    const size_t row_bytes = png_row_bytes(picture);
    const uint32_t sampled = sample_row_count(picture);
    if (picture.pixels == nullptr) {
        for (uint32_t y = 0; y < sampled; ++y) {
            // A row source can't be rewound, so these rows stay in the buffer until the loop below
            // writes them.
            if (!picture.rows->next(picture.rows->context, rows + y * row_bytes)) {
                error.rows_failed = true;
                return false;
            }
        }
    }
    const uint8_t* sample = picture.pixels != nullptr ? picture.pixels : rows;
    png_set_IHDR(png, info, picture.width, picture.height, 8, color_type(picture),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const PngCompression compression = png_compression(picture, sample, sampled);
    // The settings must be in place before the first row, when libpng starts filtering and
    // compressing.
    png_set_compression_level(png, compression.level);
    png_set_compression_strategy(png, compression.strategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, compression.filters);
    if (has_palette(picture)) set_palette(png, info, picture);
    if (picture.aspect_numerator != 0 && picture.aspect_denominator != 0) {
        // pHYs counts pixels per unit, so the fields go in crosswise. A pixel twice as wide as
        // high (2 to 1) gives 1 pixel per unit across and 2 down.
        png_set_pHYs(png, info, picture.aspect_denominator, picture.aspect_numerator,
                     PNG_RESOLUTION_UNKNOWN);
    }
    uint32_t gamma = 0;
    if (png_gamma_value(picture.gamma_numerator, picture.gamma_denominator, gamma)) {
        // The cast to the signed 32-bit type can't overflow, because png_gamma_value accepts at
        // most 625,000,000.
        png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(gamma));
    }
    for (size_t i = 0; i < picture.text_count; ++i) set_text(png, info, picture.texts[i]);
    png_write_info(png, info);
    // With a row source, height 40 and 16 sampled rows, rows 0 to 15 come from the buffer. Rows 16
    // to 39 are each fetched into the buffer's first row, whose old content has been written by
    // then.
    for (uint32_t y = 0; y < picture.height; ++y) {
        if (picture.pixels != nullptr) {
            png_write_row(png, picture.pixels + y * row_bytes);
        } else if (y < sampled) {
            png_write_row(png, rows + y * row_bytes);
        } else if (picture.rows->next(picture.rows->context, rows)) {
            png_write_row(png, rows);
        } else {
            error.rows_failed = true;
            return false;
        }
    }
    png_write_end(png, info);
    return true;
}

} // namespace

PngCompression png_compression(const StampPicture& picture, const uint8_t* rows,
                               uint32_t row_count) {
    // Indices are no samples, but a drawing's rows repeat the rows above,
    // which the Up filter makes zeros (a third smaller than unfiltered).
    if (has_palette(picture)) {
        return PngCompression{picture.level_given ? picture.level : 6, Z_DEFAULT_STRATEGY,
                              PNG_FILTER_UP};
    }
    // The share of bytes equal to the byte above: a drawing's flat areas
    // repeat whole rows, a photograph's grain does not.
    const size_t row_bytes = png_row_bytes(picture);
    uint64_t equal = 0;
    uint64_t compared = 0;
    // Starts at 1 because the first row has none above it. With fewer than two rows nothing is
    // compared, and the settings for a photograph apply.
    for (uint32_t y = 1; y < row_count; ++y) {
        const uint8_t* row = rows + y * row_bytes;
        const uint8_t* above = row - row_bytes;
        for (size_t i = 0; i < row_bytes; ++i) equal += row[i] == above[i];
        compared += row_bytes;
    }
    // More than half must match. Three rows of 100 bytes give 200 comparisons, so 101 equal bytes
    // count as flat and 100 do not.
    const bool flat = compared != 0 && equal * 2 > compared;
    PngCompression compression = flat ? PngCompression{6, Z_DEFAULT_STRATEGY, PNG_ALL_FILTERS}
                                      : PngCompression{3, Z_DEFAULT_STRATEGY, PNG_FILTER_UP};
    if (picture.level_given) compression.level = picture.level;
    return compression;
}

// The const_cast only fits the picture through the void pointer; the callback passes it on as
// const. The lambda captures nothing, so it converts to a plain function pointer.
PictureSink png_sink(const StampPicture& picture) {
    return PictureSink{const_cast<StampPicture*>(&picture),
                       [](void* context, FILE* stream, PictureWriteError& error) {
                           return write_png_stream(stream, *static_cast<StampPicture*>(context),
                                                   error);
                       }};
}

bool png_gamma_value(uint16_t numerator, uint16_t denominator, uint32_t& value) {
    if (numerator == 0 || denominator == 0) return false;
    // This is 100000 x denominator / numerator, with both sides doubled so that adding the
    // numerator rounds to the nearest. Gamma 22/10 gives (2000000 + 22) / 44 = 45455.
    const uint64_t scaled = (200000ull * denominator + numerator) / (2ull * numerator);
    if (scaled < 16 || scaled > 625000000ull) return false;
    value = static_cast<uint32_t>(scaled);
    return true;
}

bool write_png_stream(FILE* stream, const StampPicture& picture, PictureWriteError& error,
                      const KvfAllocator* allocator) {
    error = PictureWriteError{};
    PngSink sink{stream, &error};
    png_structp png =
        allocator == nullptr
            ? png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_png_error, on_png_warning)
            : png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &sink, on_png_error, on_png_warning,
                                        const_cast<KvfAllocator*>(allocator), allocate_for_png,
                                        release_for_png);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // A failed png also leaves info null, so one test covers both, and png_destroy_write_struct
    // accepts a null structure.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        set_write_message(error, "out of memory");
        return false;
    }
    png_set_write_fn(png, &sink, on_png_write, on_png_flush);
    // A row source's rows go through one buffer, from libpng's allocator.
    uint8_t* row = nullptr;
    bool ok = true;
    if (picture.pixels == nullptr && picture.rows != nullptr) {
        // Room for the sample rows, and for at least one row: RGB at 1000 x 10 takes 3000 x 10 =
        // 30000 bytes.
        const png_alloc_size_t bytes =
            static_cast<png_alloc_size_t>(png_row_bytes(picture)) *
            (sample_row_count(picture) != 0 ? sample_row_count(picture) : 1);
        // png_malloc_warn returns null on failure. png_malloc would call the error handler, which
        // would jump before encode has made its setjmp.
        row = static_cast<uint8_t*>(png_malloc_warn(png, bytes != 0 ? bytes : 1));
        if (row == nullptr) {
            set_write_message(error, "out of memory");
            ok = false;
        }
    } else if (picture.pixels == nullptr) {
        set_write_message(error, "no pixels given");
        ok = false;
    }
    if (ok) ok = encode(png, info, picture, row, error);
    // Freed while the structure still exists, since png_free finds the allocator through it; a
    // null row is ignored.
    png_free(png, row);
    png_destroy_write_struct(&png, &info);
    // Bytes that fwrite accepted may still sit in the stream's buffer, so a full disk may show
    // only here.
    if (ok && std::fflush(stream) != 0) {
        error.system_error = errno != 0 ? errno : EIO;
        ok = false;
    }
    return ok;
}

bool write_png_file(const OutputTarget& target, const StampPicture& picture, mode_t new_mode,
                    const char* temporary_prefix, PictureWriteError& error) {
    return write_picture_file(target, png_sink(picture), new_mode, temporary_prefix, error);
}
