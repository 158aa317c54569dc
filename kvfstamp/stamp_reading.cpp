#include "stamp_reading.h"

#include <cerrno>
#include <memory>

#include <kvf/kvf.h>

#include "decode/source_input.h"
#include "reader/reader.h"

namespace {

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

StampOutcome format_problem(LayoutStatus status, const KvfHeader& header) {
    if (status == layout_bad_depth) return problem(stamp_problem_bad_depth, 0, header.pixel_depth);
    return problem(stamp_problem_bad_entry_size, 0, header.color_map_entry_size);
}

LayoutStatus layout_of(const KvfFileInfo& info, PixelLayout& layout) {
    const KvfHeader& h = info.header;
    const PictureFields fields{h.image_type, h.pixel_depth, h.color_map_entry_size,
                               h.image_descriptor, info.extension.alpha_attribute};
    return pixel_layout(fields, layout);
}

// kvfstamp holds no more than a stamp, a row and a thumbnail: nothing the
// decoder holds needs a bound of its own.
constexpr DecodeLimits no_limits{UINT64_MAX, UINT64_MAX, UINT64_MAX};

// A failure of the decoder as the problem kvfstamp reports; `cut` names a
// picture that ends early.
StampOutcome decode_problem(const DecodeResult& r, StampProblem cut_problem, uint32_t rows) {
    switch (r.status) {
    case decode_map_past_end: return problem(stamp_problem_map_past_end, r.offset);
    case decode_read_failed: {
        StampOutcome outcome = problem(stamp_problem_read_failed, r.offset);
        outcome.system_error = r.system_error;
        return outcome;
    }
    case decode_truncated: return cut(cut_problem, r.offset, r.rows_complete, rows);
    default: {
        // Out of memory, the only other failure without limits.
        StampOutcome outcome = problem(stamp_problem_read_failed, r.offset);
        outcome.system_error = ENOMEM;
        return outcome;
    }
    }
}

void describe_picture(const KvfFileInfo& info, uint32_t width, uint32_t height, unsigned channels,
                      const StampBuffers& buffers, StampPicture& picture) {
    picture = StampPicture{};
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.pixels = buffers.pixels.data();
    picture.aspect_numerator = info.extension.aspect_numerator;
    picture.aspect_denominator = info.extension.aspect_denominator;
    picture.gamma_numerator = info.extension.gamma_numerator;
    picture.gamma_denominator = info.extension.gamma_denominator;
}

StampOutcome stamp_from_file(const KvfSource& source, const KvfFileInfo& info,
                             StampBuffers& buffers, StampPicture& picture) {
    const KvfHeader& h = info.header;
    const PictureFields fields{h.image_type, h.pixel_depth, h.color_map_entry_size,
                               h.image_descriptor, info.extension.alpha_attribute};
    PixelLayout layout;
    const LayoutStatus status = stamp_layout(fields, h.color_map_length != 0, layout);
    if (status != layout_ok) return format_problem(status, h);
    const uint32_t width = info.extension.stamp_width;
    const uint32_t height = info.extension.stamp_height;
    const PictureShape shape =
        stamp_shape(layout, h.id_length, h.color_map_origin, h.color_map_length,
                    info.extension.postage_stamp_offset, width, height);
    const unsigned channels = layout.alpha ? 4u : 3u;
    buffers.pixels.resize(size_t{width} * height * channels);
    StampOutcome outcome{};
    const DecodeResult r =
        decode_picture(decode_input_from(source), decode_memory_from_malloc(), no_limits, shape,
                       channels, buffers.pixels.data(), buffers.pixels.size(), outcome.misses);
    if (r.status != decode_ok) return decode_problem(r, stamp_problem_stamp_cut, height);
    describe_picture(info, width, height, channels, buffers, picture);
    return outcome;
}

bool decodable_type(uint8_t type) { return (type >= 1 && type <= 3) || (type >= 9 && type <= 11); }

StampOutcome thumbnail_from_image(const KvfSource& source, const KvfFileInfo& info,
                                  StampBuffers& buffers, StampPicture& picture) {
    const KvfHeader& header = info.header;
    if (!decodable_type(header.image_type)) {
        return problem(stamp_problem_compressed_image, 0, header.image_type);
    }
    PixelLayout layout;
    const LayoutStatus status = layout_of(info, layout);
    if (status != layout_ok) return format_problem(status, header);
    const uint32_t width = header.width;
    const uint32_t height = header.height;
    if (width == 0 || height == 0) {
        StampOutcome empty = problem(stamp_problem_empty_image, 0, width);
        empty.rows = height;
        return empty;
    }

    uint32_t thumb_width = 0;
    uint32_t thumb_height = 0;
    thumbnail_size(width, height, stamp_thumbnail_limit, thumb_width, thumb_height);
    const bool same_size = thumb_width == width && thumb_height == height;
    const unsigned channels = layout.alpha ? 4u : 3u;

    // Rows in the order stored: nothing but a row is held, whatever the
    // orientation and compression.  The box sums do not depend on the
    // order their rows come in.
    const PictureShape shape =
        image_shape(layout, header.id_length, header.color_map_entry_size, header.color_map_origin,
                    header.color_map_length, header.width, header.height);
    PictureDecoder* decoder = nullptr;
    DecodeResult r =
        decoder_start(decode_input_from(source), decode_memory_from_malloc(), no_limits, shape,
                      same_size ? channels : 4u, rows_stored, decoder);
    if (r.status != decode_ok) return decode_problem(r, stamp_problem_image_cut, height);

    const size_t out_row = static_cast<size_t>(thumb_width) * channels;
    buffers.pixels.resize(out_row * thumb_height);
    buffers.decoded.resize(static_cast<size_t>(width) * 4);
    box_row_start(buffers.box, width, thumb_width);
    for (uint32_t k = 0; k < height && r.status == decode_ok; ++k) {
        const uint32_t y = decoder_next_y(*decoder);
        if (same_size) {
            r = decoder_row(*decoder, buffers.pixels.data() + y * out_row);
            continue;
        }
        r = decoder_row(*decoder, buffers.decoded.data());
        if (r.status != decode_ok) break;
        box_row_add(buffers.box, buffers.decoded.data());
        // The box of row y is the last that starts at or before it; it is
        // complete at its last row in the order the rows come.
        const uint32_t box = static_cast<uint32_t>(((uint64_t{y} + 1) * thumb_height - 1) / height);
        const uint32_t end = shape.layout.top_down ? box_start(box + 1, height, thumb_height) - 1
                                                   : box_start(box, height, thumb_height);
        if (y == end) box_row_take(buffers.box, channels, buffers.pixels.data() + box * out_row);
    }
    StampOutcome outcome{};
    outcome.misses = decoder_misses(*decoder);
    decoder_finish(decoder);
    if (r.status != decode_ok) {
        StampOutcome failed = decode_problem(r, stamp_problem_image_cut, height);
        failed.from_image = true;
        return failed;
    }
    outcome.from_image = true;
    describe_picture(info, thumb_width, thumb_height, channels, buffers, picture);
    return outcome;
}

// The file's records as the decoding steps take them, from the scan.
KvfFileInfo records_of(const KvfReader* reader) {
    KvfFileInfo info{};
    if (const KvfHeader* header = kvf_header(reader)) info.header = *header;
    if (const KvfFooter* footer = kvf_footer(reader)) info.footer = *footer;
    if (const KvfExtensionArea* extension = kvf_extension(reader)) {
        static_cast<KvfExtensionArea&>(info.extension) = *extension;
    }
    uint32_t width = 0, height = 0;
    if (kvf_stamp_size(reader, &width, &height) == KVF_OK) {
        info.extension.stamp_width = static_cast<uint8_t>(width);
        info.extension.stamp_height = static_cast<uint8_t>(height);
    }
    return info;
}

struct ReaderCloser {
    void operator()(KvfReader* reader) const { kvf_close(reader); }
};

// What the scan says of the stamp, or with `from_image` of the image,
// then the picture decoded from the source.
StampOutcome picture_of_scan(const KvfSource& source, const KvfReader* reader, bool from_image,
                             StampBuffers& buffers, StampPicture& picture) {
    const KvfFileInfo info = records_of(reader);
    const KvfFooter* footer = kvf_footer(reader);
    const KvfExtensionArea* extension = kvf_extension(reader);
    StampProblem missing = stamp_problem_none;
    if (footer == nullptr) {
        missing = stamp_problem_not_extended;
    } else if (footer->extension_offset == 0) {
        missing = stamp_problem_no_extension;
    } else if (extension == nullptr) {
        return problem(stamp_problem_extension_past_end, footer->extension_offset);
    } else if (extension->postage_stamp_offset == 0) {
        missing = stamp_problem_no_stamp;
    } else if (kvf_stamp_size(reader, nullptr, nullptr) != KVF_OK) {
        return problem(stamp_problem_stamp_past_end, extension->postage_stamp_offset);
    } else if (info.extension.stamp_width == 0 || info.extension.stamp_height == 0) {
        missing = stamp_problem_empty_stamp;
    }
    if (missing == stamp_problem_none) return stamp_from_file(source, info, buffers, picture);
    if (!from_image) {
        StampOutcome outcome = problem(missing);
        if (missing == stamp_problem_empty_stamp) {
            outcome.value = info.extension.stamp_width;
            outcome.rows = info.extension.stamp_height;
        }
        return outcome;
    }
    if (kvf_header(reader) == nullptr) return problem(stamp_problem_header_past_end);
    return thumbnail_from_image(source, info, buffers, picture);
}

} // namespace

StampOutcome read_stamp_picture(const KvfSource& source, bool from_image, StampBuffers& buffers,
                                StampPicture& picture) {
    picture = StampPicture{};
    KvfReader* made = nullptr;
    if (kvf_create(nullptr, &made) != KVF_OK) {
        StampOutcome outcome = problem(stamp_problem_read_failed);
        outcome.system_error = ENOMEM;
        return outcome;
    }
    const std::unique_ptr<KvfReader, ReaderCloser> reader(made);
    if (reader_open_source(reader.get(), source) != KVF_OK) {
        const KvfFailure failure = kvf_last_failure(reader.get());
        StampOutcome outcome = problem(stamp_problem_read_failed, failure.offset);
        outcome.system_error = failure.system_error;
        return outcome;
    }
    return picture_of_scan(source, reader.get(), from_image, buffers, picture);
}
