/*
 * Turns a KVF file, held in memory or open as a FILE, into a GdkPixbuf. Both entry points build
 * reader options from a set of limits, open a reader and pass it to decode, which does the rest.
 * There the checks run from cheap to costly: reader status, verdict, picture facts, limits, the
 * caller's size check, and only then the allocation and the rows. The texts are attached last, to
 * a fully decoded pixbuf. A failure at any step sets the GError and returns null.
 */
#include "pixbuf_read.h"

#include <cstdint>
#include <string>

#include "image_texts.h"
#include "kvf/kvf.hpp"

namespace {

void fail(GError** error, GdkPixbufError code, const std::string& message) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message.c_str());
}

// The offset comes from the reader's last failure, so call this before using the reader for
// anything else that may fail.
std::string failure_text(const kvf::Reader& reader, const char* what) {
    const KvfFailure failure = reader.last_failure();
    return std::string("KVF file ") + what + ": " +
           kvf_status_text(static_cast<KvfStatus>(failure.status)) + " at offset " +
           std::to_string(failure.offset);
}

void set_texts(GdkPixbuf* pixbuf, const kvf::Reader& reader) {
    ImageTexts texts;
    const std::string_view id = reader.image_id();
    collect_image_texts(reader.extension(),
                        id.empty() ? nullptr : reinterpret_cast<const uint8_t*>(id.data()),
                        id.size(), texts);
    // GdkPixbuf copies key and value, so the temporaries may die here. It ignores a key already
    // set, so the first of two equal keys wins.
    for (size_t i = 0; i < texts.count; ++i) {
        const std::string key = std::string("tEXt::") + texts.texts[i].key;
        gdk_pixbuf_set_option(pixbuf, key.c_str(), utf8_text(texts.texts[i].text).c_str());
    }
}

GdkPixbuf* decode(kvf::Reader& reader, const KvfLimits& limits, PixbufSizeCheck check,
                  void* context, GError** error) {
    if (reader.status() != KVF_OK) {
        fail(error, GDK_PIXBUF_ERROR_FAILED, failure_text(reader, "cannot be read"));
        return nullptr;
    }
    // A damaged verdict passes on purpose: such a file may still hold a readable image, and bad
    // pixel data is caught by the row loop.
    const KvfVerdict verdict = reader.verdict();
    if (verdict == KVF_VERDICT_NOT_KVF || verdict == KVF_VERDICT_UNREADABLE) {
        fail(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "not a KVF file");
        return nullptr;
    }
    const kvf::Result<KvfPictureInfo> info = reader.picture_info(KVF_PICTURE_IMAGE);
    if (!info) {
        fail(error,
             info.status == KVF_UNSUPPORTED ? GDK_PIXBUF_ERROR_UNKNOWN_TYPE
                                            : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
             std::string("KVF file has no image to load: ") + kvf_status_text(info.status));
        return nullptr;
    }
    const uint32_t width = info.value.width, height = info.value.height;
    const bool alpha = info.value.natural_format == KVF_PIXELS_RGBA;
    const unsigned channels = alpha ? 4 : 3;
    // Row decoding is bounded by the pixel limit alone, but the pixbuf holds the whole image, so
    // bytes are checked here too. With the default limits, 20000 x 20000 RGB has 400,000,000
    // pixels, which pass, but 1,200,000,000 bytes, over 1,073,741,824. The 64-bit products keep
    // large sizes from wrapping.
    if (uint64_t{width} * height > limits.max_image_pixels ||
        uint64_t{width} * height * channels > limits.max_image_bytes) {
        fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
             "KVF image of " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels passes the limit of " + std::to_string(limits.max_image_pixels) +
                 " pixels or " + std::to_string(limits.max_image_bytes) + " bytes");
        return nullptr;
    }
    if (check != nullptr) {
        // The callback gets copies: a 0 refuses the image, while any other change is ignored and
        // the pixbuf keeps the full size.
        int w = static_cast<int>(width), h = static_cast<int>(height);
        check(&w, &h, context);
        if (w == 0 || h == 0) {
            fail(error, GDK_PIXBUF_ERROR_FAILED, "the KVF image was not wanted at its size");
            return nullptr;
        }
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, static_cast<int>(width),
                                       static_cast<int>(height));
    if (pixbuf == nullptr) {
        fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
             "no memory for a KVF image of " + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels");
        return nullptr;
    }
    const KvfPixelFormat format = alpha ? KVF_PIXELS_RGBA : KVF_PIXELS_RGB;
    KvfStatus status = reader.decode_start(KVF_PICTURE_IMAGE, format);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // Rows may be padded: 5 RGB pixels fill 15 bytes of a 16-byte stride. Hence y * stride finds a
    // row, while the span covers its pixels only.
    const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    // If decode_start failed, no row is read and the check below reports it.
    for (uint32_t y = 0; status == KVF_OK && y < height; ++y) {
        status =
            reader.decode_row(kvf::Span<uint8_t>(pixels + y * stride, size_t{width} * channels));
    }
    if (status != KVF_OK) {
        g_object_unref(pixbuf);
        fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
             failure_text(reader, "image cannot be decoded"));
        return nullptr;
    }
    set_texts(pixbuf, reader);
    return pixbuf;
}

KvfOptions options_with(const KvfLimits& limits) {
    KvfOptions options;
    // This sets the struct's size field, without which the library refuses the options, so it must
    // precede the limits.
    kvf_options_init(&options);
    options.limits = limits;
    return options;
}

} // namespace

GdkPixbuf* kvf_pixbuf_from_memory(const void* data, size_t length, const KvfLimits& limits,
                                  PixbufSizeCheck check, void* context, GError** error) {
    const KvfOptions options = options_with(limits);
    kvf::Reader reader = kvf::Reader::open_memory(data, length, &options);
    return decode(reader, limits, check, context, error);
}

// The descriptor is read with positional reads, so the stream's current position does not matter,
// and closing the file is left to the caller.
GdkPixbuf* kvf_pixbuf_from_file(FILE* file, GError** error) {
    const int descriptor = fileno(file);
    if (descriptor < 0) {
        fail(error, GDK_PIXBUF_ERROR_FAILED, "the KVF file has no descriptor");
        return nullptr;
    }
    const KvfOptions options = options_with(default_pixbuf_limits);
    kvf::Reader reader = kvf::Reader::open_descriptor(descriptor, &options);
    return decode(reader, default_pixbuf_limits, nullptr, nullptr, error);
}
