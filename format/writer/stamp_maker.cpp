/*
 * Builds a small picture while the rows of a large one pass by, without holding the large one.
 * stamp_start sizes it and picks the method, stamp_add_row then takes the source rows one after
 * another, and stamp_end follows. `rows_seen` is the sole record of the position, so no row may be
 * left out or given twice.
 */
#include "writer/stamp_maker.h"

#include <cstring>

namespace {

// The centre of box i of `out` over `in`.
uint32_t box_centre(uint32_t i, uint32_t in, uint32_t out) {
    const uint32_t first = box_start(i, in, out);
    const uint32_t end = box_start(i + 1, in, out);
    // Of two middle positions the later is taken: a box from 4 up to 8 gives 6.
    return first + (end - first) / 2;
}

uint8_t* stamp_row(const StampMaker& m, uint8_t* stamp, uint32_t y) {
    return stamp + size_t{y} * m.width * m.pixel_bytes;
}

// The colour-mapped stamp row made `made`-th, in the order the rows come.
uint8_t* centre_row(const StampMaker& m, uint8_t* stamp, uint32_t made) {
    // Stamp rows are stored top first, so with reversed input the first one made is the last in
    // memory.
    return stamp_row(m, stamp, m.reversed ? m.height - 1 - made : made);
}

} // namespace

bool stamp_start(StampMaker& m, const KvfAllocator& allocator, const PixelLayout& layout,
                 unsigned depth, uint32_t width, uint32_t height, bool reversed) {
    m.source_width = width;
    m.source_height = height;
    thumbnail_size(width, height, stamp_limit, m.width, m.height);
    m.pixel_bytes = layout.pixel_bytes;
    m.centre = pixel_kind_is_index(layout.kind);
    m.reversed = reversed;
    m.rows_seen = 0;
    m.rows_made = 0;
    m.scaler = nullptr;
    // Copying centre pixels needs no scaler, and an empty stamp needs nothing.
    if (m.centre || m.width == 0 || m.height == 0) return true;
    m.to_rgba = pixel_converter(layout.kind, 4, layout.alpha, layout.premultiplied, false);
    m.to_stored = pixel_packer(layout.kind, depth, 4, layout.premultiplied);
    return kvf_scaler_create(&allocator, width, height, m.width, m.height, KVF_PIXELS_RGBA,
                             &m.scaler) == KVF_OK;
}

void stamp_add_row(StampMaker& m, const uint8_t* stored, uint8_t* rgba, uint8_t* stamp) {
    const uint32_t s = m.rows_seen++;
    if (m.centre) {
        if (m.rows_made == m.height) return;
        // `s` and `rows_made` both count in order of arrival, so a reversed picture is measured
        // from its bottom.
        if (s != box_centre(m.rows_made, m.source_height, m.height)) return;
        uint8_t* out = centre_row(m, stamp, m.rows_made++);
        for (uint32_t x = 0; x < m.width; ++x) {
            const uint32_t from = box_centre(x, m.source_width, m.width);
            std::memcpy(out + size_t{x} * m.pixel_bytes, stored + size_t{from} * m.pixel_bytes,
                        m.pixel_bytes);
        }
        return;
    }
    if (m.scaler == nullptr) return;
    OutputPalette none{};
    IndexMisses misses{};
    m.to_rgba(stored, m.source_width, rgba, none, misses);
    // The scaler wants rows numbered from the top: with 100 rows reversed, the first is 99.
    const uint32_t y = m.reversed ? m.source_height - 1 - s : s;
    uint32_t finished = KVF_SCALER_NO_ROW;
    if (kvf_scaler_push_row(m.scaler, y, rgba, size_t{m.source_width} * 4, &finished) != KVF_OK ||
        finished == KVF_SCALER_NO_ROW) {
        return;
    }
    // A finished row has to be taken at once, as the scaler refuses further rows while one waits.
    if (kvf_scaler_take_row(m.scaler, m.rgba, sizeof m.rgba) != KVF_OK) return;
    // `finished` already counts from the top, so it needs no reversing.
    m.to_stored(m.rgba, m.width, stamp_row(m, stamp, finished));
}

void stamp_end(StampMaker& m) {
    kvf_scaler_destroy(m.scaler);
    // The null pointer makes a repeated call do nothing.
    m.scaler = nullptr;
}
