/*
 * Streams one picture of an open KVF file through the library's scaler, so that only a single
 * decoded row and the small result are buffered here. make_thumbnail tries the image and then the
 * stamp, both through shrink_picture with the same ThumbnailWork. The Thumbnail it fills points
 * into that work, so it is valid only until the work is used again or destroyed.
 */
#include "thumbnail_picture.h"

namespace {

PictureAttempt library_failure(const KvfReader* reader, KvfStatus status) {
    return PictureAttempt{status, kvf_last_failure(reader)};
}

// For failures the reader holds no record of. The zeroed rest leaves system_error at 0, so no
// errno text is added to the message.
PictureAttempt own_failure(KvfStatus status) {
    PictureAttempt attempt{status, KvfFailure{}};
    attempt.failure.status = status;
    return attempt;
}

} // namespace

bool heap_bytes_reserve(HeapBytes& block, size_t size) {
    if (block.size >= size && block.bytes != nullptr) return true;
    // malloc(0) may return null, which would look like a failure, so one byte is asked for. The
    // old contents are not carried over.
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
    kvf_thumbnail_size(info.width, info.height, size, pixel_width, pixel_height, &width, &height);
    // Widened before multiplying: 65536 x 65536 x 4 is 2^34, which would wrap to 0 in 32 bits.
    const uint64_t thumbnail_bytes = static_cast<uint64_t>(width) * height * 4;
    if (thumbnail_bytes > thumbnail_byte_limit) return own_failure(KVF_LIMIT_EXCEEDED);
    const size_t row_bytes = static_cast<size_t>(info.width) * 4;
    if (!heap_bytes_reserve(work.row, row_bytes) ||
        !heap_bytes_reserve(work.pixels, static_cast<size_t>(thumbnail_bytes))) {
        return own_failure(KVF_NO_MEMORY);
    }

    status = kvf_decode_start(reader, picture, KVF_PIXELS_RGBA);
    if (status != KVF_OK) return library_failure(reader, status);
    KvfScaler* made = nullptr;
    status =
        kvf_scaler_create(nullptr, info.width, info.height, width, height, KVF_PIXELS_RGBA, &made);
    if (status != KVF_OK) return own_failure(status);
    const std::unique_ptr<KvfScaler, void (*)(KvfScaler*)> scaler(made, kvf_scaler_destroy);
    // Each source row is added as it arrives, top row first; an output row
    // is taken as soon as its box is complete.
    uint8_t* out = work.pixels.bytes.get();
    const size_t out_row = static_cast<size_t>(width) * 4;
    for (uint32_t source_row = 0; source_row < info.height; ++source_row) {
        status = kvf_decode_row(reader, work.row.bytes.get(), row_bytes);
        if (status != KVF_OK) return library_failure(reader, status);
        uint32_t y = KVF_SCALER_NO_ROW;
        kvf_scaler_push_row(scaler.get(), source_row, work.row.bytes.get(), row_bytes, &y);
        // Shrinking 100 rows to 25, three pushes of four leave y at KVF_SCALER_NO_ROW. With a
        // width of 40, output row 3 lands at byte 3 x 160 = 480.
        if (y != KVF_SCALER_NO_ROW) kvf_scaler_take_row(scaler.get(), out + y * out_row, out_row);
    }
    // Set only after the last row, so a failure midway leaves the thumbnail empty, as cleared at
    // the start.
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
    // The stamp overwrites the image's partial rows in the work; outcome.image keeps its failure,
    // so a message can name both.
    outcome.stamp = shrink_picture(reader, KVF_PICTURE_STAMP, size, work, thumbnail);
    outcome.made = outcome.stamp.status == KVF_OK;
    return outcome;
}
