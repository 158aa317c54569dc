/*
 * Finds the postage stamp through the reader's footer and extension area and decodes it, or scales
 * the image down when there is no stamp and the caller allows it. Both paths fill the caller's
 * StampBuffers, reduce grey pictures to one channel and describe the result in a StampPicture that
 * points into those buffers. Library failures are turned into a StampOutcome on the way out, with
 * the offset, row counts or value its message needs. A picture is usable only when the outcome's
 * problem is stamp_problem_none.
 */
#include "stamp_reading.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

// Fields not passed in are zero, from_image and the warnings included. Callers add what else their
// problem reports.
StampOutcome problem(StampProblem which, uint64_t offset = 0, uint32_t value = 0) {
    StampOutcome outcome{};
    outcome.problem = which;
    outcome.offset = offset;
    outcome.value = value;
    return outcome;
}

StampOutcome cut(StampProblem which, uint64_t offset, uint32_t complete, uint32_t rows) {
    StampOutcome outcome = problem(which, offset);
    outcome.rows_complete = complete;
    outcome.rows = rows;
    return outcome;
}

// A depth or layout the decoder does not read: the colour map's entry
// size for indices, else the depth.
StampOutcome format_problem(const KvfHeader& header) {
    // Indices of 8 or 16 bits are readable, so with those the entry size is the part that was
    // refused. A colour-mapped picture of depth 8 with entry size 12 reports entry size 12; with
    // depth 4 it reports depth 4.
    const bool indices = kvf_image_type_is_color_mapped(header.image_type) &&
                         (header.pixel_depth == 8 || header.pixel_depth == 16);
    if (indices) return problem(stamp_problem_bad_entry_size, 0, header.color_map_entry_size);
    return problem(stamp_problem_bad_depth, 0, header.pixel_depth);
}

// A failure of the library as the problem kvfstamp reports; `cut_problem`
// names a picture that ends early.
StampOutcome decode_problem(const KvfReader* reader, KvfStatus status, StampProblem cut_problem,
                            uint32_t rows) {
    // Holds the offset, the errno value and the row count that the status alone does not give.
    const KvfFailure failure = kvf_last_failure(reader);
    switch (status) {
    case KVF_PAST_END: return problem(stamp_problem_map_past_end, failure.offset);
    case KVF_READ_FAILED: {
        StampOutcome outcome = problem(stamp_problem_read_failed, failure.offset);
        outcome.system_error = failure.system_error;
        return outcome;
    }
    case KVF_TRUNCATED: return cut(cut_problem, failure.offset, failure.rows_complete, rows);
    case KVF_FILE_CHANGED: return problem(stamp_problem_file_changed, failure.offset);
    default: {
        // Out of memory, the only other failure without limits.
        StampOutcome outcome = problem(stamp_problem_read_failed, failure.offset);
        outcome.system_error = ENOMEM;
        return outcome;
    }
    }
}

// A grey picture, decoded as RGB or RGBA (whose channels are all its grey),
// kept as one grey byte a pixel: a grey PNG, as kvfconvert writes grey
// images.
unsigned keep_grey(const KvfPictureInfo& info, uint32_t width, uint32_t height, unsigned channels,
                   StampBuffers& buffers) {
    if (info.natural_format != KVF_PIXELS_GREY) return channels;
    const size_t pixels = size_t{width} * height;
    // Works in place because it runs forwards: pixel i is read at i * channels, which is never
    // before i, so no byte is overwritten before it is read. With 4 channels, pixel 2 comes from
    // byte 8.
    for (size_t i = 0; i < pixels; ++i) buffers.pixels[i] = buffers.pixels[i * channels];
    buffers.pixels.resize(pixels);
    return 1;
}

void describe_picture(const KvfReader* reader, uint32_t width, uint32_t height, unsigned channels,
                      const StampBuffers& buffers, StampPicture& picture) {
    picture = StampPicture{};
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    // Borrowed, not copied: the pointer holds until buffers.pixels is next resized, which happens
    // with the next picture read.
    picture.pixels = buffers.pixels.data();
    // Without an extension area the aspect and gamma fractions keep the initial values of
    // StampPicture.
    if (const KvfExtensionArea* extension = kvf_extension(reader)) {
        picture.aspect_numerator = extension->aspect_numerator;
        picture.aspect_denominator = extension->aspect_denominator;
        picture.gamma_numerator = extension->gamma_numerator;
        picture.gamma_denominator = extension->gamma_denominator;
    }
}

StampOutcome stamp_of(KvfReader* reader, StampBuffers& buffers, StampPicture& picture) {
    KvfPictureInfo info{};
    KvfStatus status = kvf_picture_info(reader, KVF_PICTURE_STAMP, &info);
    if (status == KVF_UNSUPPORTED) return format_problem(*kvf_header(reader));
    // The picture's height is not known yet, so the row total is passed as 0.
    if (status != KVF_OK) return decode_problem(reader, status, stamp_problem_stamp_cut, 0);
    // Grey pictures are decoded as RGB or RGBA too; keep_grey reduces them afterwards.
    const KvfPixelFormat format = info.has_alpha ? KVF_PIXELS_RGBA : KVF_PIXELS_RGB;
    size_t bytes = 0;
    kvf_decoded_size(&info, format, &bytes); // at most 255 x 255 x 4
    buffers.pixels.resize(bytes);
    // Zeroed, which is stamp_problem_none. The decoder writes its warnings straight into it, so a
    // success can still carry missed colour indices.
    StampOutcome outcome{};
    status = kvf_decode(reader, KVF_PICTURE_STAMP, format, buffers.pixels.data(),
                        buffers.pixels.size(), &outcome.warnings);
    if (status != KVF_OK) {
        return decode_problem(reader, status, stamp_problem_stamp_cut, info.height);
    }
    // keep_grey is an argument, so it has shrunk the buffer before describe_picture takes the
    // pointer to the pixels.
    describe_picture(
        reader, info.width, info.height,
        keep_grey(info, info.width, info.height, static_cast<unsigned>(format), buffers), buffers,
        picture);
    return outcome;
}

// Why the image gives no thumbnail, before any row is read.
StampOutcome image_problem(KvfReader* reader, KvfStatus status) {
    const KvfHeader& header = *kvf_header(reader);
    // The size comes from the header, since no picture info was obtained for an empty image.
    if (status == KVF_NO_IMAGE) {
        StampOutcome empty = problem(stamp_problem_empty_image, 0, header.width);
        empty.rows = header.height;
        return empty;
    }
    if (status != KVF_UNSUPPORTED) {
        return decode_problem(reader, status, stamp_problem_image_cut, header.height);
    }
    // KVF_UNSUPPORTED covers interleaved rows as well as depths and entry sizes. Interleaving is
    // tested first, or such a file would be reported with a depth that may be fine.
    if (kvf_interleave(header.image_descriptor) != KVF_INTERLEAVE_NONE) {
        return problem(stamp_problem_interleaved_image, 0, header.image_type);
    }
    return format_problem(header);
}

StampOutcome thumbnail_of_image(KvfReader* reader, StampBuffers& buffers, StampPicture& picture) {
    const KvfHeader& header = *kvf_header(reader);
    // Tested before the library is asked about the picture, so that a type without readable pixels
    // gets its own message with the type number.
    if (!kvf_image_type_has_pixels(header.image_type)) {
        return problem(stamp_problem_compressed_image, 0, header.image_type);
    }
    KvfPictureInfo info{};
    KvfStatus status = kvf_picture_info(reader, KVF_PICTURE_IMAGE, &info);
    if (status != KVF_OK) return image_problem(reader, status);

    uint32_t width = 0, height = 0;
    kvf_thumbnail_size(info.width, info.height, stamp_thumbnail_limit, 1, 1, &width, &height);
    const bool same_size = width == info.width && height == info.height;
    const KvfPixelFormat format = info.has_alpha ? KVF_PIXELS_RGBA : KVF_PIXELS_RGB;
    // The format's value serves as its bytes per pixel: a row of 64 RGBA pixels takes 64 * 4 = 256
    // bytes.
    const size_t out_row = static_cast<size_t>(width) * format;
    buffers.pixels.resize(out_row * height);
    // Four bytes a pixel whatever the output format, because the scaler is fed RGBA rows. A
    // picture that keeps its size uses only the first out_row bytes.
    buffers.decoded.resize(static_cast<size_t>(info.width) * 4);

    // Rows in the order stored: nothing but a row is held, whatever the
    // orientation and compression.  A picture that fits is decoded in
    // place; a larger one goes through the scaler.
    status = kvf_decode_start_ex(reader, KVF_PICTURE_IMAGE, same_size ? format : KVF_PIXELS_RGBA,
                                 KVF_DECODE_STORED_ORDER);
    if (status != KVF_OK) return image_problem(reader, status);
    KvfScaler* made = nullptr;
    if (!same_size) {
        status = kvf_scaler_create(nullptr, info.width, info.height, width, height, format, &made);
        if (status != KVF_OK)
            return decode_problem(reader, KVF_NO_MEMORY, stamp_problem_image_cut, 0);
    }
    // Frees the scaler on every return below. For a picture of the same size `made` is null and
    // the deleter is not called.
    const std::unique_ptr<KvfScaler, void (*)(KvfScaler*)> scaler(made, kvf_scaler_destroy);
    // `k` only counts the rows delivered. Where a row belongs is told by `y`: an image of 10 rows
    // stored bottom-up delivers y = 9 first.
    for (uint32_t k = 0; k < info.height && status == KVF_OK; ++k) {
        uint32_t y = 0;
        if (same_size) {
            // The row's place is known only once it is delivered: decode
            // into the row buffer, then move it.
            status = kvf_decode_next_row(reader, buffers.decoded.data(), out_row, &y);
            if (status == KVF_OK) {
                std::copy(buffers.decoded.begin(), buffers.decoded.begin() + out_row,
                          buffers.pixels.begin() + y * out_row);
            }
            continue;
        }
        status = kvf_decode_next_row(reader, buffers.decoded.data(), buffers.decoded.size(), &y);
        // Leaves before the push, so that a row that failed to decode never reaches the scaler.
        if (status != KVF_OK) break;
        uint32_t finished = KVF_SCALER_NO_ROW;
        kvf_scaler_push_row(scaler.get(), y, buffers.decoded.data(), buffers.decoded.size(),
                            &finished);
        // A pushed row need not complete a thumbnail row. When it does, `finished` is that row's
        // index, and the row is taken at once to its place, so the thumbnail is upright whatever
        // order the rows came in.
        if (finished != KVF_SCALER_NO_ROW) {
            kvf_scaler_take_row(scaler.get(), buffers.pixels.data() + finished * out_row, out_row);
        }
    }
    if (status != KVF_OK) {
        StampOutcome failed = decode_problem(reader, status, stamp_problem_image_cut, info.height);
        failed.from_image = true;
        return failed;
    }
    StampOutcome outcome{};
    // Read after the last row, when the reader has seen the indices of the whole image.
    outcome.warnings = kvf_decode_warnings(reader);
    outcome.from_image = true;
    describe_picture(reader, width, height,
                     keep_grey(info, width, height, static_cast<unsigned>(format), buffers),
                     buffers, picture);
    return outcome;
}

} // namespace

KvfOptions stamp_reader_options() {
    KvfOptions options;
    kvf_options_init(&options);
    options.limits.max_image_bytes = KVF_NO_LIMIT;
    options.limits.max_image_pixels = KVF_NO_LIMIT;
    options.limits.max_table_bytes = KVF_NO_LIMIT;
    return options;
}

StampOutcome read_stamp_picture(KvfReader* reader, bool from_image, StampBuffers& buffers,
                                StampPicture& picture) {
    picture = StampPicture{};
    const KvfFooter* footer = kvf_footer(reader);
    const KvfExtensionArea* extension = kvf_extension(reader);
    uint32_t stamp_width = 0, stamp_height = 0;
    // Collects the reasons a thumbnail may stand in for: no footer, no extension area, no stamp,
    // an empty stamp. Offsets that lead past the end of the file return at once instead, so they
    // are reported even with from_image.
    StampProblem missing = stamp_problem_none;
    if (footer == nullptr) {
        missing = stamp_problem_not_extended;
    } else if (footer->extension_offset == 0) {
        missing = stamp_problem_no_extension;
    } else if (extension == nullptr) {
        return problem(stamp_problem_extension_past_end, footer->extension_offset);
    } else if (extension->postage_stamp_offset == 0) {
        missing = stamp_problem_no_stamp;
    } else if (kvf_stamp_size(reader, &stamp_width, &stamp_height) != KVF_OK) {
        return problem(stamp_problem_stamp_past_end, extension->postage_stamp_offset);
    } else if (stamp_width == 0 || stamp_height == 0) {
        missing = stamp_problem_empty_stamp;
    }
    // A stamp that is there is used with or without from_image, and if its decoding fails the
    // image is not tried.
    if (missing == stamp_problem_none) return stamp_of(reader, buffers, picture);
    if (!from_image) {
        StampOutcome outcome = problem(missing);
        if (missing == stamp_problem_empty_stamp) {
            outcome.value = stamp_width;
            outcome.rows = stamp_height;
        }
        return outcome;
    }
    // thumbnail_of_image dereferences the header without a test, so a file too short to have one
    // has to end here.
    if (kvf_header(reader) == nullptr) return problem(stamp_problem_header_past_end);
    return thumbnail_of_image(reader, buffers, picture);
}
