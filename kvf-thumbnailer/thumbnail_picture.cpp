#include "thumbnail_picture.h"

namespace {

PictureAttempt library_failure(const KvfReader* reader, KvfStatus status) {
    return PictureAttempt{status, kvf_last_failure(reader)};
}

PictureAttempt own_failure(KvfStatus status) {
    PictureAttempt attempt{status, KvfFailure{}};
    attempt.failure.status = status;
    return attempt;
}

} // namespace

bool heap_bytes_reserve(HeapBytes& block, size_t size) {
    if (block.size >= size && block.bytes != nullptr) return true;
    block.bytes.reset(static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size)));
    block.size = block.bytes != nullptr ? size : 0;
    return block.bytes != nullptr;
}

PictureAttempt shrink_picture(KvfReader* reader, KvfPicture picture, uint32_t size,
                              ThumbnailWork& work, Thumbnail& thumbnail) {
    thumbnail = Thumbnail{};
    KvfPictureInfo info{};
    KvfStatus status = kvf_picture_info(reader, picture, &info);
    if (status != KVF_OK) return library_failure(reader, status);

    uint32_t pixel_width = 1, pixel_height = 1;
    if (const KvfExtensionArea* extension = kvf_extension(reader)) {
        pixel_width = extension->aspect_numerator;
        pixel_height = extension->aspect_denominator;
    }
    uint32_t width = 0, height = 0;
    thumbnail_size_for_aspect(info.width, info.height, size, pixel_width, pixel_height, width,
                              height);
    const uint64_t thumbnail_bytes = static_cast<uint64_t>(width) * height * 4;
    if (thumbnail_bytes > thumbnail_byte_limit) return own_failure(KVF_LIMIT_EXCEEDED);
    const size_t row_bytes = static_cast<size_t>(info.width) * 4;
    if (!heap_bytes_reserve(work.row, row_bytes) ||
        !heap_bytes_reserve(work.pixels, static_cast<size_t>(thumbnail_bytes))) {
        return own_failure(KVF_NO_MEMORY);
    }

    status = kvf_decode_start(reader, picture, KVF_PIXELS_RGBA);
    if (status != KVF_OK) return library_failure(reader, status);
    // Output row y is the mean of the source rows of its box; each source
    // row is added as it arrives, top row first.
    box_row_start(work.box, info.width, width);
    uint8_t* out = work.pixels.bytes.get();
    uint32_t source_row = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t end = box_start(y + 1, info.height, height);
        for (; source_row < end; ++source_row) {
            status = kvf_decode_row(reader, work.row.bytes.get(), row_bytes);
            if (status != KVF_OK) return library_failure(reader, status);
            box_row_add(work.box, work.row.bytes.get());
        }
        box_row_take(work.box, 4, out + static_cast<size_t>(y) * width * 4);
    }
    thumbnail = Thumbnail{width, height, out};
    return PictureAttempt{KVF_OK, KvfFailure{}};
}

ThumbnailOutcome make_thumbnail(KvfReader* reader, uint32_t size, ThumbnailWork& work,
                                Thumbnail& thumbnail) {
    ThumbnailOutcome outcome{};
    outcome.picture = KVF_PICTURE_IMAGE;
    outcome.image = shrink_picture(reader, KVF_PICTURE_IMAGE, size, work, thumbnail);
    if (outcome.image.status == KVF_OK) {
        outcome.made = true;
        return outcome;
    }
    // An image that is unsupported, damaged, over the limit or absent: the
    // stamp, when there is one, still shows what the file holds.
    outcome.picture = KVF_PICTURE_STAMP;
    outcome.stamp = shrink_picture(reader, KVF_PICTURE_STAMP, size, work, thumbnail);
    outcome.made = outcome.stamp.status == KVF_OK;
    return outcome;
}
