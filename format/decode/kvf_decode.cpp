// kvf.h's decoding calls over the picture decoder (decode/): what a picture
// holds, the whole picture, and its rows one by one.
#include <cstring>

#include "decode/picture_decoder.h"
#include "decode/source_input.h"
#include "reader/reader.h"

namespace {

// Where a picture of the reader lies, once kvf.h's rules allow decoding it.
struct PictureChoice {
    PictureShape shape;
    KvfPictureInfo info;
};

// The enum comes from the caller and may hold some other number, so the entry points test it here
// before channels_of casts it.
bool format_known(KvfPixelFormat format) {
    return format == KVF_PIXELS_GREY || format == KVF_PIXELS_RGB || format == KVF_PIXELS_RGBA ||
           format == KVF_PIXELS_STORED;
}

// The decoder's channel count for a format.
unsigned channels_of(KvfPixelFormat format) {
    // The cast needs the grey, RGB and RGBA enumerators to equal their bytes a pixel;
    // kvf_decoded_size relies on the same.
    return format == KVF_PIXELS_STORED ? stored_channels : static_cast<unsigned>(format);
}

// Checks the reader and the picture's fields, then fills `choice`. Each refusal goes through
// reader_fail and returns before `choice` is written, so callers may use it after KVF_OK alone.
KvfStatus choose_picture(KvfReader& reader, KvfPicture picture, PictureChoice& choice) {
    if (!reader.opened) return reader_fail(reader, KVF_INVALID_ARGUMENT, 0);
    if (picture != KVF_PICTURE_IMAGE && picture != KVF_PICTURE_STAMP) {
        return reader_fail(reader, KVF_INVALID_ARGUMENT, 0);
    }
    if (!reader.has_header) return reader_fail(reader, KVF_PAST_END, 0);
    const KvfHeader& h = reader.header;
    const uint8_t alpha_attribute = reader.has_extension ? reader.extension.alpha_attribute : 0;
    const PictureFields fields{h.image_type, h.pixel_depth, h.color_map_entry_size,
                               h.image_descriptor, alpha_attribute};
    PixelLayout layout;
    if (picture == KVF_PICTURE_STAMP) {
        // A stamp past the end of the file keeps its own status and offset; any other stamp status
        // but KVF_OK becomes KVF_NO_IMAGE.
        if (reader.stamp_status == KVF_PAST_END) {
            return reader_fail(reader, KVF_PAST_END, reader.extension.postage_stamp_offset);
        }
        if (reader.stamp_status != KVF_OK) return reader_fail(reader, KVF_NO_IMAGE, 0);
        if (reader.stamp_width == 0 || reader.stamp_height == 0) {
            return reader_fail(reader, KVF_NO_IMAGE, 0);
        }
        // The stamp is stored by the image's depth whatever its type and
        // interleave: it is read as stamp_layout says.
        if (stamp_layout(fields, h.color_map_length != 0, layout) != layout_ok) {
            return reader_fail(reader, KVF_UNSUPPORTED, 0);
        }
        // stamp_shape takes the offset two bytes before the pixels and adds the 2 back: pixels at
        // 1002 are passed as 1000 and give a data_offset of 1002.
        choice.shape =
            stamp_shape(layout, h.id_length, h.color_map_origin, h.color_map_length,
                        reader.stamp_pixels_offset - 2, reader.stamp_width, reader.stamp_height);
    } else {
        // Type 0 is tested before kvf_image_type_has_pixels so that it reports KVF_NO_IMAGE, not
        // KVF_UNSUPPORTED.
        if (h.image_type == 0) return reader_fail(reader, KVF_NO_IMAGE, 0);
        if (!kvf_image_type_has_pixels(h.image_type))
            return reader_fail(reader, KVF_UNSUPPORTED, 0);
        if (h.width == 0 || h.height == 0) return reader_fail(reader, KVF_NO_IMAGE, 0);
        if (!picture_fields_defined(fields) || pixel_layout(fields, layout) != layout_ok) {
            return reader_fail(reader, KVF_UNSUPPORTED, 0);
        }
        // The data follows the header, the id and the map. With an id of 10 bytes and 256 entries
        // of 24 bits, the map starts at 18 + 10 = 28 and the pixels at 28 + 256 x 3 = 796.
        choice.shape = image_shape(layout, h.id_length, h.color_map_entry_size, h.color_map_origin,
                                   h.color_map_length, h.width, h.height);
    }
    // The info is taken from the shape, not the header, because the two can differ: stamp_shape
    // clears `compressed` even where the image itself is run-length.
    const PixelLayout& l = choice.shape.layout;
    KvfPictureInfo& info = choice.info;
    info = KvfPictureInfo{};
    info.width = choice.shape.width;
    info.height = choice.shape.height;
    info.natural_format = l.kind == pixel_grey8 ? KVF_PIXELS_GREY
                          : l.alpha             ? KVF_PIXELS_RGBA
                                                : KVF_PIXELS_RGB;
    info.has_alpha = l.alpha;
    info.premultiplied = l.premultiplied;
    info.color_mapped = pixel_kind_is_index(l.kind);
    info.compressed = l.compressed;
    info.top_down = l.top_down;
    info.right_to_left = l.right_to_left;
    return KVF_OK;
}

// `first_missed_index` is 0 both when nothing was missed and when index 0 was, so `index_misses`
// has to be looked at first.
KvfDecodeWarnings warnings_of(const IndexMisses& misses) {
    KvfDecodeWarnings w{};
    w.index_misses = misses.count;
    w.first_missed_index = misses.count != 0 ? misses.first : 0;
    return w;
}

// A failure of the decoder, recorded.
KvfStatus decode_failure(KvfReader& reader, const DecodeResult& r) {
    switch (r.status) {
    case decode_ok: return KVF_OK;
    // The end of the rows is a normal outcome, so it is returned without being recorded through
    // reader_fail.
    case decode_end: return KVF_END_OF_IMAGE;
    case decode_no_image: return reader_fail(reader, KVF_NO_IMAGE, 0);
    case decode_limit: return reader_fail(reader, KVF_LIMIT_EXCEEDED, r.offset);
    case decode_no_memory: return reader_fail(reader, KVF_NO_MEMORY, 0);
    case decode_map_past_end: return reader_fail(reader, KVF_PAST_END, r.offset);
    case decode_truncated: return reader_fail(reader, KVF_TRUNCATED, r.offset, 0, r.rows_complete);
    case decode_read_failed:
        return reader_fail(reader, KVF_READ_FAILED, r.offset, r.system_error, r.rows_complete);
    case decode_file_changed:
        return reader_fail(reader, KVF_FILE_CHANGED, r.offset, 0, r.rows_complete);
    case decode_short_buffer: return reader_fail(reader, KVF_INVALID_ARGUMENT, 0);
    }
    return reader_fail(reader, KVF_INVALID_ARGUMENT, 0);
}

// Kept in the reader as a function pointer beside the decoder. Both are cleared together, so a
// non-null pointer means there is a decoder to release.
void release_decoder(KvfReader* reader) {
    decoder_finish(reader->decoder);
    reader->decoder = nullptr;
    reader->release_decoder = nullptr;
}

} // namespace

KvfStatus kvf_picture_info(KvfReader* reader, KvfPicture picture, KvfPictureInfo* info) {
    if (reader == nullptr) return KVF_INVALID_ARGUMENT;
    if (info == nullptr) return reader_fail(*reader, KVF_INVALID_ARGUMENT, 0);
    PictureChoice choice;
    const KvfStatus status = choose_picture(*reader, picture, choice);
    if (status == KVF_OK) *info = choice.info;
    return status;
}

// Decodes with a decoder of its own, so rows begun by kvf_decode_start keep their place, though
// `reader->warnings` is overwritten. A `length` below the whole picture is refused as
// KVF_INVALID_ARGUMENT: 100 x 50 in RGB needs 15000 bytes.
KvfStatus kvf_decode(KvfReader* reader, KvfPicture picture, KvfPixelFormat format, void* pixels,
                     size_t length, KvfDecodeWarnings* warnings) {
    if (reader == nullptr) return KVF_INVALID_ARGUMENT;
    if (warnings != nullptr) *warnings = KvfDecodeWarnings{};
    if (pixels == nullptr || !format_known(format))
        return reader_fail(*reader, KVF_INVALID_ARGUMENT, 0);
    PictureChoice choice;
    const KvfStatus status = choose_picture(*reader, picture, choice);
    if (status != KVF_OK) return status;
    IndexMisses misses{};
    const DecodeResult r = decode_picture(
        decode_input_from(reader->source), reader->options.allocator, reader->options.limits,
        choice.shape, channels_of(format), static_cast<uint8_t*>(pixels), length, misses);
    // Copied before the status is looked at, so a picture cut short still reports the misses of
    // the rows it did decode.
    reader->warnings = warnings_of(misses);
    if (warnings != nullptr) *warnings = reader->warnings;
    return decode_failure(*reader, r);
}

KvfStatus kvf_decode_start(KvfReader* reader, KvfPicture picture, KvfPixelFormat format) {
    return kvf_decode_start_ex(reader, picture, format, 0);
}

KvfStatus kvf_decode_start_ex(KvfReader* reader, KvfPicture picture, KvfPixelFormat format,
                              uint32_t flags) {
    if (reader == nullptr) return KVF_INVALID_ARGUMENT;
    // The earlier decoder goes before the arguments are checked, so after a failed start there is
    // none and kvf_decode_next_row refuses the call.
    if (reader->release_decoder != nullptr) reader->release_decoder(reader);
    reader->warnings = KvfDecodeWarnings{};
    if (!format_known(format) || (flags & ~uint32_t{KVF_DECODE_STORED_ORDER}) != 0) {
        return reader_fail(*reader, KVF_INVALID_ARGUMENT, 0);
    }
    PictureChoice choice;
    const KvfStatus status = choose_picture(*reader, picture, choice);
    if (status != KVF_OK) return status;
    // Upright order costs more for a bottom-up run-length picture: decoder_start then walks the
    // packets once and keeps a start for each row found. If that walk finds 60 of 100 rows, the
    // start still succeeds, but the first row asked for is stored row 99, so the first call
    // reports the failure.
    const RowOrder order = (flags & KVF_DECODE_STORED_ORDER) != 0 ? rows_stored : rows_upright;
    PictureDecoder* decoder = nullptr;
    const DecodeResult r = decoder_start(
        decode_input_from(reader->source), reader->options.allocator, reader->options.limits,
        choice.shape, channels_of(format), order, decoder);
    if (r.status != decode_ok) return decode_failure(*reader, r);
    reader->decoder = decoder;
    reader->release_decoder = release_decoder;
    return KVF_OK;
}

KvfStatus kvf_decode_row(KvfReader* reader, void* row, size_t length) {
    return kvf_decode_next_row(reader, row, length, nullptr);
}

// Gives one row a call. After the last row it returns KVF_END_OF_IMAGE and leaves `row` alone. A
// decoding failure is sticky: that call and later ones zero the row and return the same failure,
// until a new start.
KvfStatus kvf_decode_next_row(KvfReader* reader, void* row, size_t length, uint32_t* y) {
    if (y != nullptr) *y = 0;
    if (reader == nullptr) return KVF_INVALID_ARGUMENT;
    if (reader->decoder == nullptr || row == nullptr ||
        length < decoder_row_bytes(*reader->decoder)) {
        return reader_fail(*reader, KVF_INVALID_ARGUMENT, 0);
    }
    // Asked before decoder_row, which moves the decoder on. In stored order a bottom-up picture of
    // 10 rows gives 9 first; asked afterwards it would give 8. At the end of the image `y` is the
    // height.
    if (y != nullptr) *y = decoder_next_y(*reader->decoder);
    const DecodeResult r = decoder_row(*reader->decoder, static_cast<uint8_t*>(row));
    // The decoder's misses add up from row to row, so this is the total since the start, not this
    // row's share.
    reader->warnings = warnings_of(decoder_misses(*reader->decoder));
    return decode_failure(*reader, r);
}

KvfStatus kvf_decoded_size(const KvfPictureInfo* info, KvfPixelFormat format, size_t* bytes) {
    if (bytes != nullptr) *bytes = 0;
    // A stored pixel's size is the file's, not the format's.
    const bool decoded = format == KVF_PIXELS_GREY || format == KVF_PIXELS_RGB ||
                         format == KVF_PIXELS_RGBA;
    if (info == nullptr || bytes == nullptr || !decoded) return KVF_INVALID_ARGUMENT;
    // Two 32-bit edges and at most 4 bytes a pixel: the product fits in 66
    // bits, so it is taken in two steps.
    const uint64_t pixels = uint64_t{info->width} * info->height;
    const uint64_t per_pixel = static_cast<uint64_t>(format);
    // The division keeps the product from wrapping in 64 bits, and the second test matters where
    // size_t is narrower: 65535 x 65535 x 4 is 17179344900, too much for 32 bits. `*bytes` then
    // stays 0.
    if (pixels > UINT64_MAX / per_pixel || pixels * per_pixel > SIZE_MAX) {
        return KVF_LIMIT_EXCEEDED;
    }
    *bytes = static_cast<size_t>(pixels * per_pixel);
    return KVF_OK;
}

KvfDecodeWarnings kvf_decode_warnings(const KvfReader* reader) {
    return reader != nullptr ? reader->warnings : KvfDecodeWarnings{};
}
