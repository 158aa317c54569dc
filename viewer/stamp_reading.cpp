/*
 * Turns an opened KVF source into a picture ready for output, taken from the stored postage stamp
 * or, when the caller allows it, reduced from the main image. The header, footer, extension area
 * and stamp size are read in that order, because each later step depends on what the earlier ones
 * left in the file info. Either path then picks a pixel format, loads the palette, checks that the
 * rows lie within the file and decodes them top first. The resulting picture points into the
 * caller's buffers, so these must outlive it and stay unchanged while it is in use.
 */
#include "stamp_reading.h"

#include <algorithm>

namespace {

// Starts from a value-initialised outcome, so a caller sets just the extra fields its case needs.
StampOutcome problem(StampProblem which, uint64_t offset = 0, uint32_t value = 0) {
    StampOutcome outcome{};
    outcome.problem = which;
    outcome.offset = offset;
    outcome.value = value;
    return outcome;
}

StampOutcome read_failure(const KvfResult& result) {
    StampOutcome outcome = problem(stamp_problem_read_failed, result.offset);
    outcome.system_error = result.system_error;
    return outcome;
}

StampOutcome cut(StampProblem which, uint64_t offset, uint32_t complete, uint32_t rows) {
    StampOutcome outcome = problem(which, offset);
    outcome.rows_complete = complete;
    outcome.rows = rows;
    return outcome;
}

// Whole rows of `row_bytes` bytes that the file holds from `offset` on,
// at most `rows`.
uint32_t rows_in_file(const KvfSource& source, uint64_t offset, uint64_t row_bytes,
                      uint32_t rows) {
    // Without this test an offset beyond the end would wrap the unsigned subtraction below. With
    // 1000 bytes, offset 900 and 30-byte rows, 100 / 30 gives 3 whole rows. `row_bytes` is a
    // divisor and must not be 0, so callers rule out a zero width first.
    if (source.size <= offset) return 0;
    const uint64_t whole = (source.size - offset) / row_bytes;
    return static_cast<uint32_t>(std::min<uint64_t>(whole, rows));
}

// Call this with a failed status: whatever is not a bad depth is reported as a bad colour map
// entry size.
StampOutcome format_problem(StampFormatStatus status, const KvfHeader& header) {
    if (status == stamp_format_bad_depth) {
        return problem(stamp_problem_bad_depth, 0, header.pixel_depth);
    }
    return problem(stamp_problem_bad_entry_size, 0, header.color_map_entry_size);
}

// Reads and decodes the colour map entries that a pixel index can reach.
StampOutcome load_palette(const KvfSource& source, const KvfFileInfo& info,
                          const StampPixelFormat& format, StampBuffers& buffers,
                          StampPalette& palette) {
    // Formats without an index succeed with this empty palette, and their colour map is never
    // read.
    palette = StampPalette{info.header.color_map_origin, 0, nullptr};
    if (format.kind != stamp_index8 && format.kind != stamp_index16) {
        return StampOutcome{};
    }
    const uint64_t offset = kvf_header_bytes + info.header.id_length;
    const uint64_t length = info.header.color_map_length;
    // The whole map must lie in the file, even when the pixels can index just part of it.
    if (!kvf_area_fits(source, offset, length * format.entry_bytes)) {
        return problem(stamp_problem_map_past_end, offset);
    }
    // An index counts from the map's origin, so entries beyond the largest index are unreachable.
    // With 8-bit indices, origin 16 and 256 entries, 256 - 16 leaves 240 to load. An origin at or
    // above the limit gives 0, which also keeps the subtraction from wrapping.
    const uint32_t indices = format.kind == stamp_index8 ? 0x100 : 0x10000;
    const uint32_t origin = info.header.color_map_origin;
    const uint32_t reach =
        origin < indices ? static_cast<uint32_t>(std::min<uint64_t>(length, indices - origin)) : 0;
    buffers.entries.resize(static_cast<size_t>(reach) * format.entry_bytes);
    buffers.palette.resize(static_cast<size_t>(reach) * 4);
    const KvfResult read = kvf_read_at(source, offset, buffers.entries.data(), buffers.entries.size());
    if (read.status == kvf_read_failed) return read_failure(read);
    decode_palette(format, buffers.entries.data(), reach, buffers.palette.data());
    // Filled in last, after decoding has succeeded. The palette borrows `buffers.palette`, which
    // must not be resized while rows are being decoded.
    palette.count = reach;
    palette.rgba = buffers.palette.data();
    return StampOutcome{};
}

// Call this after the last resize of `buffers.pixels`, since the picture keeps a bare pointer into
// it. Aspect and gamma are copied unchecked; a zero field means the value is absent.
void describe_picture(const KvfFileInfo& info, uint32_t width, uint32_t height,
                      const StampPixelFormat& format, const StampBuffers& buffers,
                      StampPicture& picture) {
    picture = StampPicture{};
    picture.width = width;
    picture.height = height;
    picture.channels = stamp_channels(format);
    picture.pixels = buffers.pixels.data();
    picture.aspect_numerator = info.extension.aspect_numerator;
    picture.aspect_denominator = info.extension.aspect_denominator;
    picture.gamma_numerator = info.extension.gamma_numerator;
    picture.gamma_denominator = info.extension.gamma_denominator;
}

// Expects a stamp size already read and non-zero on both sides.
StampOutcome stamp_from_file(const KvfSource& source, const KvfFileInfo& info,
                             StampBuffers& buffers, StampPicture& picture) {
    StampPixelFormat format;
    const StampFormatStatus status =
        stamp_pixel_format(info.header, info.extension.alpha_attribute, format);
    if (status != stamp_format_ok) return format_problem(status, info.header);
    StampPalette palette;
    StampOutcome outcome = load_palette(source, info, format, buffers, palette);
    if (outcome.problem != stamp_problem_none) return outcome;

    const uint32_t width = info.extension.stamp_width;
    const uint32_t height = info.extension.stamp_height;
    const size_t row_bytes = static_cast<size_t>(width) * format.pixel_bytes;
    // The pixels start after the two bytes of the stamp's size. Widening before the addition keeps
    // an offset near the 32-bit limit from wrapping.
    const uint64_t offset = static_cast<uint64_t>(info.extension.postage_stamp_offset) + 2;
    const uint32_t complete = rows_in_file(source, offset, row_bytes, height);
    // A stamp with missing rows is refused whole, not padded. Checking before the resize below
    // also bounds that buffer by the file's size.
    if (complete < height) return cut(stamp_problem_stamp_cut, offset, complete, height);

    buffers.stored.resize(row_bytes * height);
    const KvfResult read = kvf_read_at(source, offset, buffers.stored.data(), buffers.stored.size());
    if (read.status == kvf_read_failed) return read_failure(read);

    const unsigned channels = stamp_channels(format);
    const size_t out_row = static_cast<size_t>(width) * channels;
    buffers.pixels.resize(out_row * height);
    for (uint32_t k = 0; k < height; ++k) {
        // `k` counts rows as stored, `y` as shown. For a bottom-up stamp of 3 rows, stored rows 0,
        // 1, 2 land in output rows 2, 1, 0.
        const uint32_t y = format.top_to_bottom ? k : height - 1 - k;
        decode_row(format, palette, buffers.stored.data() + k * row_bytes, width, channels,
                   buffers.pixels.data() + y * out_row, outcome.misses);
    }
    describe_picture(info, width, height, format, buffers, picture);
    return outcome;
}

// Reads one source row at a time, so working memory grows with the image's width and not its
// height. The colour map is stepped over even when the format has no use for it: a 15-bit entry
// counts as (15 + 1) / 8 = 2 bytes, a 24-bit one as 25 / 8 = 3.
StampOutcome thumbnail_from_image(const KvfSource& source, const KvfFileInfo& info,
                                  StampBuffers& buffers, StampPicture& picture) {
    const KvfHeader& header = info.header;
    // Rows are found by multiplying a fixed row size, which holds for types 1 to 3. Other types, 0
    // included, are turned away here with the type as the value.
    if (header.image_type < 1 || header.image_type > 3) {
        return problem(stamp_problem_compressed_image, 0, header.image_type);
    }
    StampPixelFormat format;
    const StampFormatStatus status =
        stamp_pixel_format(header, info.extension.alpha_attribute, format);
    if (status != stamp_format_ok) return format_problem(status, header);
    const uint32_t width = header.width;
    const uint32_t height = header.height;
    // Must precede the row count, which divides by the row size. The outcome carries the width in
    // `value` and the height in `rows`.
    if (width == 0 || height == 0) {
        StampOutcome empty = problem(stamp_problem_empty_image, 0, width);
        empty.rows = height;
        return empty;
    }
    StampPalette palette;
    StampOutcome outcome = load_palette(source, info, format, buffers, palette);
    if (outcome.problem != stamp_problem_none) return outcome;
    outcome.from_image = true;

    // The image follows the colour map, each entry counted as the size
    // rule counts it.
    const uint64_t offset = kvf_header_bytes + header.id_length +
                            static_cast<uint64_t>(header.color_map_length) *
                                ((header.color_map_entry_size + 1u) / 8u);
    const size_t row_bytes = static_cast<size_t>(width) * format.pixel_bytes;
    const uint32_t complete = rows_in_file(source, offset, row_bytes, height);
    if (complete < height) {
        StampOutcome shortened = cut(stamp_problem_image_cut, offset, complete, height);
        // `cut` builds a fresh outcome, so the flag set above has to be set again.
        shortened.from_image = true;
        return shortened;
    }

    uint32_t thumb_width = 0;
    uint32_t thumb_height = 0;
    thumbnail_size(width, height, stamp_thumbnail_limit, thumb_width, thumb_height);
    // At equal sizes rows are decoded straight into the output, skipping the box averaging. This
    // relies on each box then holding exactly one row; a second would overwrite the first.
    const bool same_size = thumb_width == width && thumb_height == height;
    const unsigned channels = stamp_channels(format);
    const size_t out_row = static_cast<size_t>(thumb_width) * channels;
    buffers.pixels.resize(out_row * thumb_height);
    buffers.stored.resize(row_bytes);
    buffers.decoded.resize(static_cast<size_t>(width) * 4);
    box_row_start(buffers.box, width, thumb_width);

    for (uint32_t y = 0; y < thumb_height; ++y) {
        // A box ends where the next one starts, so neighbouring boxes share no row and leave none
        // out.
        const uint32_t last = box_start(y + 1, height, thumb_height);
        for (uint32_t r = box_start(y, height, thumb_height); r < last; ++r) {
            // `r` runs from the top of the picture. In a bottom-up image of 100 rows, row 0 is
            // stored row 99, so the file is read from its end backwards.
            const uint32_t stored_row = format.top_to_bottom ? r : height - 1 - r;
            const KvfResult read =
                kvf_read_at(source, offset + static_cast<uint64_t>(stored_row) * row_bytes,
                            buffers.stored.data(), row_bytes);
            if (read.status == kvf_read_failed) return read_failure(read);
            if (same_size) {
                decode_row(format, palette, buffers.stored.data(), width, channels,
                           buffers.pixels.data() + y * out_row, outcome.misses);
            } else {
                // Boxes are fed 4 channels whatever the output has; the reduction to `channels`
                // happens when the finished row is taken.
                decode_row(format, palette, buffers.stored.data(), width, 4,
                           buffers.decoded.data(), outcome.misses);
                box_row_add(buffers.box, buffers.decoded.data());
            }
        }
        // Runs once the box's last source row has been added.
        if (!same_size) box_row_take(buffers.box, channels, buffers.pixels.data() + y * out_row);
    }
    describe_picture(info, thumb_width, thumb_height, format, buffers, picture);
    return outcome;
}

} // namespace

StampOutcome read_stamp_picture(const KvfSource& source, bool from_image, StampBuffers& buffers,
                                StampPicture& picture) {
    // Cleared first, so a return with a problem leaves an empty picture with no pixel pointer.
    picture = StampPicture{};
    KvfFileInfo info{};
    KvfResult result = kvf_read_header(source, info);
    if (result.status == kvf_read_failed) return read_failure(result);
    // A short header is not refused yet: the footer is still probed, and the thumbnail path alone
    // insists on a whole header.
    const bool whole_header = result.status == kvf_ok;
    bool extended = false;
    result = kvf_probe_footer(source, info, extended);
    if (result.status == kvf_read_failed) return read_failure(result);

    // Holds a reason for having no stamp that the main image can make up for. Read failures and
    // offsets past the end return at once instead, even when `from_image` is set.
    StampProblem missing = stamp_problem_none;
    if (!extended) {
        missing = stamp_problem_not_extended;
    } else if (info.footer.extension_offset == 0) {
        missing = stamp_problem_no_extension;
    } else {
        result = kvf_read_extension(source, info);
        if (result.status == kvf_read_failed) return read_failure(result);
        if (result.status != kvf_ok) {
            return problem(stamp_problem_extension_past_end, info.footer.extension_offset);
        }
        if (info.extension.postage_stamp_offset == 0) {
            missing = stamp_problem_no_stamp;
        } else {
            result = kvf_read_stamp_size(source, info);
            if (result.status == kvf_read_failed) return read_failure(result);
            if (result.status != kvf_ok) {
                return problem(stamp_problem_stamp_past_end, info.extension.postage_stamp_offset);
            }
            // One zero side is enough: a stamp of 64 by 0 counts as empty.
            if (info.extension.stamp_width == 0 || info.extension.stamp_height == 0) {
                missing = stamp_problem_empty_stamp;
            }
        }
    }
    if (missing == stamp_problem_none) return stamp_from_file(source, info, buffers, picture);
    if (!from_image) {
        StampOutcome outcome = problem(missing);
        // Reports the size found, so a caller can tell which side was zero.
        if (missing == stamp_problem_empty_stamp) {
            outcome.value = info.extension.stamp_width;
            outcome.rows = info.extension.stamp_height;
        }
        return outcome;
    }
    if (!whole_header) return problem(stamp_problem_header_past_end);
    return thumbnail_from_image(source, info, buffers, picture);
}
