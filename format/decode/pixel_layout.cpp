/*
 * Turns a picture's header fields into a PixelLayout, the record from which conversion functions
 * can be chosen. Both layout functions go through layout_of and differ in when they let depths 8
 * and 16 mean colour indices; the stamp variant then clears the compressed flag.
 * picture_fields_defined is a separate, stricter test: the layout functions accept interleaved
 * pictures and odd type and depth pairs, so success from them does not imply it.
 */
#include "pixel_layout.h"

namespace {

constexpr uint8_t attribute_bits_mask = 0x0F;
constexpr uint8_t right_origin_bit = 0x10;
constexpr uint8_t top_origin_bit = 0x20;
constexpr uint8_t interleave_bits = 0xC0;
constexpr uint8_t alpha_useful = 3;
constexpr uint8_t alpha_premultiplied = 4;

bool colour_kind_for_depth(unsigned depth, PixelKind& kind, uint8_t& bytes) {
    switch (depth) {
    case 15:
    case 16:
        kind = pixel_word16;
        bytes = 2;
        return true;
    case 24:
        kind = pixel_bgr24;
        bytes = 3;
        return true;
    case 32:
        kind = pixel_bgra32;
        bytes = 4;
        return true;
    default: return false;
    }
}

bool mapped_type(uint8_t type) { return type == 1 || type == 9; }

// `indexed`: depths 8 and 16 are colour indices.
LayoutStatus layout_of(const PictureFields& fields, bool indexed, PixelLayout& layout) {
    layout = PixelLayout{};
    const unsigned depth = fields.pixel_depth;
    // An indexed picture of another depth falls through to direct colour: type 1 at depth 24
    // becomes pixel_bgr24 and its entry size is not checked.
    if (indexed && (depth == 8 || depth == 16)) {
        layout.kind = depth == 8 ? pixel_index8 : pixel_index16;
        layout.pixel_bytes = depth == 8 ? 1 : 2;
        // Index pixels need a usable entry kind as well: an entry size of 8 fails here, with kind
        // and pixel_bytes already set.
        if (!colour_kind_for_depth(fields.color_map_entry_size, layout.entry_kind,
                                   layout.entry_bytes)) {
            return layout_bad_entry_size;
        }
    } else if (depth == 8) {
        layout.kind = pixel_grey8;
        layout.pixel_bytes = 1;
    } else if (!colour_kind_for_depth(depth, layout.kind, layout.pixel_bytes)) {
        return layout_bad_depth;
    }
    const uint8_t descriptor = fields.image_descriptor;
    // Both conditions must hold: descriptor 0x28 counts 8 attribute bits, so attribute 3 keeps
    // alpha, while attribute 0 drops it.
    layout.alpha =
        (descriptor & attribute_bits_mask) != 0 &&
        (fields.alpha_attribute == alpha_useful || fields.alpha_attribute == alpha_premultiplied);
    layout.premultiplied = layout.alpha && fields.alpha_attribute == alpha_premultiplied;
    layout.right_to_left = (descriptor & right_origin_bit) != 0;
    layout.top_down = (descriptor & top_origin_bit) != 0;
    layout.compressed = fields.image_type >= 9 && fields.image_type <= 11;
    return layout_ok;
}

} // namespace

LayoutStatus pixel_layout(const PictureFields& fields, PixelLayout& layout) {
    return layout_of(fields, mapped_type(fields.image_type), layout);
}

LayoutStatus stamp_layout(const PictureFields& fields, bool has_map, PixelLayout& layout) {
    const uint8_t type = fields.image_type;
    const bool mapped = type == 1 || type == 9 || (type >= 32 && type <= 35);
    // Without a map, an 8-bit stamp of type 1 is read as grey.
    const LayoutStatus status = layout_of(fields, mapped && has_map, layout);
    layout.compressed = false;
    return status;
}

bool picture_fields_defined(const PictureFields& fields) {
    if ((fields.image_descriptor & interleave_bits) != 0) return false;
    const unsigned depth = fields.pixel_depth;
    switch (fields.image_type) {
    case 1:
    case 9: return depth == 8 || depth == 16;
    case 2:
    case 10: return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    case 3:
    case 11: return depth == 8;
    default: return false;
    }
}
