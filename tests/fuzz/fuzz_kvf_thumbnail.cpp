// kvf-thumbnailer's picture: the image shrunk as its rows are decoded, or
// the stamp, on a memory buffer under a pixel limit.  Input: one control
// byte (SIZE is 1 << (control & 7), 1 to 128), then the file's bytes.
// Besides memory safety: a thumbnail fits SIZE and the picture it shows,
// and a failure names a decoding status.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <kvf/kvf.h>

#include "thumbnail_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint32_t limit = 1u << (data[0] & 7);
    KvfOptions options;
    kvf_options_init(&options);
    options.limits.max_image_pixels = 1u << 18;
    options.limits.max_image_bytes = 1u << 20;
    KvfReader* reader = nullptr;
    if (kvf_create(&options, &reader) != KVF_OK) return 0;
    if (kvf_open_memory(reader, data + 1, size - 1) == KVF_OK) {
        ThumbnailWork work;
        Thumbnail thumbnail{};
        const ThumbnailOutcome outcome = make_thumbnail(reader, limit, work, thumbnail);
        if (outcome.made) {
            KvfPictureInfo info{};
            if (kvf_picture_info(reader, outcome.picture, &info) != KVF_OK) std::abort();
            if (thumbnail.width == 0 || thumbnail.height == 0 || thumbnail.width > limit ||
                thumbnail.height > limit || thumbnail.width > info.width ||
                thumbnail.height > info.height) {
                std::abort();
            }
            // Every byte of the thumbnail was written.
            uint32_t sum = 0;
            for (size_t i = 0; i < size_t{thumbnail.width} * thumbnail.height * 4; ++i) {
                sum += thumbnail.pixels[i];
            }
            if (sum == UINT32_MAX) std::abort();
        } else if (outcome.image.status == KVF_OK ||
                   (outcome.picture == KVF_PICTURE_STAMP && outcome.stamp.status == KVF_OK)) {
            std::abort();
        }
    }
    kvf_close(reader);
    return 0;
}
