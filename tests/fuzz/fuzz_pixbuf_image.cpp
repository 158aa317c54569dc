// The GdkPixbuf loader's reading of a file's bytes, as its incremental
// load ends, under a pixel limit.  Besides memory safety: a pixbuf has the
// image's size, and a failure always comes with a GError.
#include <cstdlib>

#include "pixbuf_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GError* error = nullptr;
    const KvfLimits limits{1u << 18, 1u << 20, 1u << 20};
    GdkPixbuf* pixbuf = kvf_pixbuf_from_memory(data, size, limits, nullptr, nullptr, &error);
    if (pixbuf == nullptr) {
        if (error == nullptr || error->message == nullptr) std::abort();
        g_error_free(error);
        return 0;
    }
    if (error != nullptr || gdk_pixbuf_get_width(pixbuf) <= 0 ||
        uint64_t(gdk_pixbuf_get_width(pixbuf)) * gdk_pixbuf_get_height(pixbuf) > (1u << 18)) {
        std::abort();
    }
    g_object_unref(pixbuf);
    return 0;
}
