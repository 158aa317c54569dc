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

bool format_known(KvfPixelFormat format) {
    return format == KVF_PIXELS_GREY || format == KVF_PIXELS_RGB || format == KVF_PIXELS_RGBA ||
           format == KVF_PIXELS_STORED;
}

// The decoder's channel count for a format.
unsigned channels_of(KvfPixelFormat format) {
    return format == KVF_PIXELS_STORED ? stored_channels : static_cast<unsigned>(format);
}

bool type_has_pixels(uint8_t type) { return (type >= 1 && type <= 3) || (type >= 9 && type <= 11); }

KvfStatus choose_picture(KvfReader& reader, KvfPicture picture, PictureChoice& choice) {
    if (!reader.opened) return reader_fail(reader, KVF_INVALID_ARGUMENT, 0);
    if (picture != KVF_PICTURE_IMAGE && picture != KVF_PICTURE_STAMP) {
        return reader_fail(reader, KVF_INVALID_ARGUMENT, 0);
    }
    if (!reader.has_header) return reader_fail(reader, KVF_PAST_END, 0);
    const KvfHeader& h = reader.header;
    uint32_t width = h.width;
    uint32_t height = h.height;
    if (picture == KVF_PICTURE_STAMP) {
        if (reader.stamp_status == KVF_PAST_END) {
            return reader_fail(reader, KVF_PAST_END, reader.extension.postage_stamp_offset);
        }
        if (reader.stamp_status != KVF_OK) return reader_fail(reader, KVF_NO_IMAGE, 0);
        width = reader.stamp_width;
        height = reader.stamp_height;
    }
    // The image follows its type; the stamp has the image's pixel depth
    // and is read whatever the type (see stamp_layout).
    if (picture == KVF_PICTURE_IMAGE) {
        if (h.image_type == 0) return reader_fail(reader, KVF_NO_IMAGE, 0);
        if (!type_has_pixels(h.image_type)) return reader_fail(reader, KVF_UNSUPPORTED, 0);
    }
    if (width == 0 || height == 0) return reader_fail(reader, KVF_NO_IMAGE, 0);
    const uint8_t alpha_attribute = reader.has_extension ? reader.extension.alpha_attribute : 0;
    const PictureFields fields{h.image_type, h.pixel_depth, h.color_map_entry_size,
                               h.image_descriptor, alpha_attribute};
    PixelLayout layout;
    const bool known =
        picture == KVF_PICTURE_IMAGE
            ? picture_fields_defined(fields) && pixel_layout(fields, layout) == layout_ok
            : stamp_layout(fields, h.color_map_length != 0, layout) == layout_ok;
    if (!known) return reader_fail(reader, KVF_UNSUPPORTED, 0);
    choice.shape = picture == KVF_PICTURE_IMAGE
                       ? image_shape(layout, h.id_length, h.color_map_entry_size,
                                     h.color_map_origin, h.color_map_length, h.width, h.height)
                       : stamp_shape(layout, h.id_length, h.color_map_origin, h.color_map_length,
                                     reader.stamp_pixels_offset - 2, width, height);
    const PixelLayout& l = choice.shape.layout;
    KvfPictureInfo& info = choice.info;
    info = KvfPictureInfo{};
    info.width = width;
    info.height = height;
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

DecodeMemory memory_of(const KvfReader& reader) {
    const KvfAllocator& a = reader.options.allocator;
    return DecodeMemory{a.allocate, a.release, a.context};
}

DecodeLimits limits_of(const KvfReader& reader) {
    const KvfLimits& l = reader.options.limits;
    return DecodeLimits{l.max_image_bytes, l.max_image_pixels, l.max_table_bytes};
}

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
    case decode_end: return KVF_END_OF_IMAGE;
    case decode_no_image: return reader_fail(reader, KVF_NO_IMAGE, 0);
    case decode_limit: return reader_fail(reader, KVF_LIMIT_EXCEEDED, r.offset);
    case decode_no_memory: return reader_fail(reader, KVF_NO_MEMORY, 0);
    case decode_map_past_end: return reader_fail(reader, KVF_PAST_END, r.offset);
    case decode_truncated: return reader_fail(reader, KVF_TRUNCATED, r.offset, 0, r.rows_complete);
    case decode_read_failed:
        return reader_fail(reader, KVF_READ_FAILED, r.offset, r.system_error, r.rows_complete);
    case decode_short_buffer: return reader_fail(reader, KVF_INVALID_ARGUMENT, 0);
    }
    return reader_fail(reader, KVF_INVALID_ARGUMENT, 0);
}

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
        decode_input_from(reader->source), memory_of(*reader), limits_of(*reader), choice.shape,
        channels_of(format), static_cast<uint8_t*>(pixels), length, misses);
    reader->warnings = warnings_of(misses);
    if (warnings != nullptr) *warnings = reader->warnings;
    return decode_failure(*reader, r);
}

KvfStatus kvf_decode_start(KvfReader* reader, KvfPicture picture, KvfPixelFormat format) {
    if (reader == nullptr) return KVF_INVALID_ARGUMENT;
    if (reader->release_decoder != nullptr) reader->release_decoder(reader);
    reader->warnings = KvfDecodeWarnings{};
    if (!format_known(format)) return reader_fail(*reader, KVF_INVALID_ARGUMENT, 0);
    PictureChoice choice;
    const KvfStatus status = choose_picture(*reader, picture, choice);
    if (status != KVF_OK) return status;
    PictureDecoder* decoder = nullptr;
    const DecodeResult r =
        decoder_start(decode_input_from(reader->source), memory_of(*reader), limits_of(*reader),
                      choice.shape, channels_of(format), rows_upright, decoder);
    if (r.status != decode_ok) return decode_failure(*reader, r);
    reader->decoder = decoder;
    reader->release_decoder = release_decoder;
    return KVF_OK;
}

KvfStatus kvf_decode_row(KvfReader* reader, void* row, size_t length) {
    if (reader == nullptr) return KVF_INVALID_ARGUMENT;
    if (reader->decoder == nullptr || row == nullptr ||
        length < decoder_row_bytes(*reader->decoder)) {
        return reader_fail(*reader, KVF_INVALID_ARGUMENT, 0);
    }
    const DecodeResult r = decoder_row(*reader->decoder, static_cast<uint8_t*>(row));
    reader->warnings = warnings_of(decoder_misses(*reader->decoder));
    return decode_failure(*reader, r);
}

KvfDecodeWarnings kvf_decode_warnings(const KvfReader* reader) {
    return reader != nullptr ? reader->warnings : KvfDecodeWarnings{};
}
