/*
 * Shrinks a picture row by row. The size functions choose output edges no longer than the
 * source's. box_row_start then ties the caller's sums to a row, box_row_add is called for each
 * source row that belongs to one output row, and box_row_take writes that row and clears the sums
 * for the next. Adding and taking both get their column ranges from box_start, so they agree on
 * how many pixels each box holds.
 */
#include "box_filter.h"

#include <algorithm>

void thumbnail_size(uint32_t width, uint32_t height, uint32_t limit, uint32_t& thumb_width,
                    uint32_t& thumb_height) {
    thumbnail_size_for_aspect(width, height, limit, 1, 1, thumb_width, thumb_height);
}

// With limit 256, a 400 x 100 picture of 1 : 2 pixels has `wide` 400 and `high` 200: the width is
// cut to 100 x 400 / 200 = 200, and the height comes out as 100.
void thumbnail_size_for_aspect(uint32_t width, uint32_t height, uint32_t limit,
                               uint32_t pixel_width, uint32_t pixel_height, uint32_t& thumb_width,
                               uint32_t& thumb_height) {
    // An empty picture keeps its 0 edge and leaves early, since the ratios below would divide by
    // zero.
    if (width == 0 || height == 0) {
        thumb_width = std::min(width, limit);
        thumb_height = std::min(height, limit);
        return;
    }
    // A single 0 term would make `wide` or `high` 0, and both serve as divisors.
    if (pixel_width == 0 || pixel_height == 0) pixel_width = pixel_height = 1;
    // The shown width to height is wide : high, in whole numbers: with the
    // format's edges and ratio terms of 16 bits every product below stays
    // within 64 bits.
    const uint64_t wide = static_cast<uint64_t>(width) * pixel_width;
    const uint64_t high = static_cast<uint64_t>(height) * pixel_height;
    // The longer shown edge gets as many pixels as the limit, its own stored
    // edge and the other stored edge (through the ratio) allow.
    const auto longer = [limit](uint64_t own, uint64_t other_stored, uint64_t ratio_long,
                                uint64_t ratio_short) {
        uint64_t edge = std::min<uint64_t>(limit, own);
        edge = std::min<uint64_t>(edge, other_stored * ratio_long / ratio_short);
        return std::max<uint64_t>(edge, 1);
    };
    const auto shorter = [](uint64_t edge, uint64_t ratio_long, uint64_t ratio_short) {
        return std::max<uint64_t>((2 * edge * ratio_short + ratio_long) / (2 * ratio_long), 1);
    };
    if (wide >= high) {
        const uint64_t edge = longer(width, height, wide, high);
        thumb_width = static_cast<uint32_t>(edge);
        thumb_height = static_cast<uint32_t>(std::min<uint64_t>(shorter(edge, wide, high), height));
    } else {
        const uint64_t edge = longer(height, width, high, wide);
        thumb_height = static_cast<uint32_t>(edge);
        thumb_width = static_cast<uint32_t>(std::min<uint64_t>(shorter(edge, high, wide), width));
    }
}

void box_row_start(BoxRow& row, uint32_t source_width, uint32_t width, uint64_t* sums) {
    row.source_width = source_width;
    row.width = width;
    row.rows = 0;
    row.sums = sums;
    std::fill(sums, sums + box_row_sums(width), uint64_t{0});
}

void box_row_add(BoxRow& row, const uint8_t* rgba) {
    for (uint32_t x = 0; x < row.width; ++x) {
        uint64_t* sum = &row.sums[static_cast<size_t>(x) * 4];
        const uint32_t end = box_start(x + 1, row.source_width, row.width);
        // For 5 source columns and 2 output pixels the boxes are columns 0-1 and 2-4, so each
        // column is counted once.
        for (uint32_t s = box_start(x, row.source_width, row.width); s < end; ++s) {
            const uint8_t* p = rgba + static_cast<size_t>(s) * 4;
            const uint32_t a = p[3];
            // Weighting by alpha keeps the colour of fully transparent pixels out of the mean.
            sum[0] += p[0] * a;
            sum[1] += p[1] * a;
            sum[2] += p[2] * a;
            sum[3] += a;
        }
    }
    ++row.rows;
}

void box_row_take(BoxRow& row, unsigned channels, uint8_t* out) {
    for (uint32_t x = 0; x < row.width; ++x) {
        uint64_t* sum = &row.sums[static_cast<size_t>(x) * 4];
        const uint64_t pixels =
            static_cast<uint64_t>(row.rows) * (box_start(x + 1, row.source_width, row.width) -
                                               box_start(x, row.source_width, row.width));
        const uint64_t alpha = sum[3];
        uint8_t* target = out + static_cast<size_t>(x) * channels;
        for (int c = 0; c < 3; ++c) {
            // An opaque pixel of red 200 and a fully transparent one sum to 51000 and 255, which
            // gives red 200 again. If alpha sums to 0 there is nothing to divide by and the colour
            // becomes 0.
            target[c] = alpha == 0 ? 0 : static_cast<uint8_t>((sum[c] + alpha / 2) / alpha);
        }
        if (channels == 4) {
            // Alpha is averaged over all pixels of the box, so the same pair gives (255 + 1) / 2 =
            // 128. `pixels` is 0 when no row was added.
            target[3] = pixels == 0 ? 0 : static_cast<uint8_t>((alpha + pixels / 2) / pixels);
        }
        sum[0] = sum[1] = sum[2] = sum[3] = 0;
    }
    row.rows = 0;
}
