/*
 * Turns PNG bytes into a DecodedPng through libpng, fed from memory. decode_png_bytes checks the
 * signature, sets up libpng and calls decode, which fills the result with the pixels first, then
 * pHYs, gAMA and the texts. While decode runs, libpng pulls its input through read_memory. ok
 * becomes true only when decode reaches its end, so after a failure the other fields may be partly
 * filled.
 */
#include "png_decoding.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "kvf_builder.h"

namespace {

struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t position;
};

// libpng expects exactly `length` bytes or no return at all, so short input ends in png_error,
// which jumps back to the setjmp in decode.
void read_memory(png_structp png, png_bytep data, size_t length) {
    MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->position + length > reader->bytes->size()) png_error(png, "short PNG");
    std::memcpy(data, reader->bytes->data() + reader->position, length);
    reader->position += length;
}

bool decode(png_structp png, png_infop info, DecodedPng& out) {
    // libpng reports errors by a longjmp to this point, so a corrupt stream returns false and
    // decode_png_bytes still destroys the structures.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    // Without transforms the rows hold the samples as stored; the depth check that follows leaves
    // one byte a sample, which the loops below rely on.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    if (png_get_bit_depth(png, info) != 8) return false;
    const int type = png_get_color_type(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_bytepp rows = png_get_rows(png, info);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        // The indices kept, the pixels given as the palette's colours: RGB,
        // or RGBA with tRNS.
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        png_bytep alpha = nullptr;
        int alpha_count = 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
            png_get_tRNS(png, info, &alpha, &alpha_count, nullptr);
        }
        out.palette_size = static_cast<unsigned>(count);
        out.has_trns = alpha_count > 0;
        out.channels = out.has_trns ? 4 : 3;
        // tRNS may be shorter than the palette, and entries past its end are opaque: with 3
        // colours and 1 alpha value, entries 1 and 2 get 255.
        for (int i = 0; i < count; ++i) {
            out.palette.insert(out.palette.end(),
                               {colours[i].red, colours[i].green, colours[i].blue,
                                i < alpha_count ? alpha[i] : uint8_t{255}});
        }
        for (uint32_t y = 0; y < out.height; ++y) {
            for (uint32_t x = 0; x < out.width; ++x) {
                const unsigned index = rows[y][x];
                out.indices.push_back(static_cast<uint8_t>(index));
                // Four entries take 16 bytes of `palette`, so index 4 would start just past them.
                if (index >= out.palette_size) return false;
                const uint8_t* entry = &out.palette[4 * index];
                // Entries lie four bytes apart whatever `channels` is; without tRNS the copy stops
                // before the alpha byte.
                out.pixels.insert(out.pixels.end(), entry, entry + out.channels);
            }
        }
    } else {
        if (type != PNG_COLOR_TYPE_GRAY && type != PNG_COLOR_TYPE_GRAY_ALPHA &&
            type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGB_ALPHA) {
            return false;
        }
        out.channels = type == PNG_COLOR_TYPE_GRAY         ? 1
                       : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : type == PNG_COLOR_TYPE_RGB        ? 3
                                                           : 4;
        for (uint32_t y = 0; y < out.height; ++y) {
            out.pixels.insert(out.pixels.end(), rows[y], rows[y] + out.width * out.channels);
        }
    }
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) != 0) {
        out.has_phys = true;
        out.phys_x = x;
        out.phys_y = y;
        out.phys_unit = unit;
    }
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma) != 0) {
        out.has_gamma = true;
        out.gamma = static_cast<uint32_t>(gamma);
    }
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        const bool international = texts[i].compression == PNG_ITXT_COMPRESSION_NONE ||
                                   texts[i].compression == PNG_ITXT_COMPRESSION_zTXt;
        // libpng keeps the length of iTXt text in a field of its own.
        const size_t length = international ? texts[i].itxt_length : texts[i].text_length;
        out.texts.push_back(
            DecodedText{texts[i].key, std::string(texts[i].text, length), international});
    }
    return true;
}

} // namespace

DecodedPng decode_png_bytes(const std::vector<uint8_t>& bytes) {
    DecodedPng out;
    // The comparison reads eight bytes, so shorter input is turned away first.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&bytes, 0};
    png_set_read_fn(png, &reader, read_memory);
    out.ok = decode(png, info, out);
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

DecodedPng decode_png_file(const std::string& path) { return decode_png_bytes(read_bytes(path)); }

std::vector<uint8_t> png_pixel(const DecodedPng& png, uint32_t x, uint32_t y) {
    // Rows are packed without padding: in an RGB image 10 wide, pixel (2, 1) starts at byte (1 *
    // 10 + 2) * 3 = 36. The caller must keep x and y inside the image.
    const uint8_t* p = png.pixels.data() + (static_cast<size_t>(y) * png.width + x) * png.channels;
    return std::vector<uint8_t>(p, p + png.channels);
}
