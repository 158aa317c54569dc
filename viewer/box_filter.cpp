/*
 * Shrinks a picture by averaging boxes of RGBA source pixels, one output row at a time.
 * thumbnail_size picks the dimensions, and a BoxRow holds the running sums of one output row.
 * box_row_start sizes and clears it, box_row_add adds in one source row, and box_row_take writes
 * the averages and clears the sums, so the next output row needs no new start.
 */
#include "box_filter.h"

#include <algorithm>

void thumbnail_size(uint32_t width, uint32_t height, uint32_t limit, uint32_t& thumb_width,
                    uint32_t& thumb_height) {
    thumb_width = width;
    thumb_height = height;
    if (width <= limit && height <= limit) return;
    // The longer side becomes `limit`; the other keeps the ratio, rounded.
    if (width >= height) {
        thumb_width = limit;
        // Adding half the divisor rounds to nearest: 300 x 200 at limit 64 gives (25600 + 300) /
        // 600 = 43.
        thumb_height = static_cast<uint32_t>((2ull * height * limit + width) / (2ull * width));
    } else {
        thumb_height = limit;
        thumb_width = static_cast<uint32_t>((2ull * width * limit + height) / (2ull * height));
    }
    // A very long picture can round to nothing: 1000 x 1 at limit 64 gives a height of 0, raised
    // to 1 here.
    thumb_width = std::max<uint32_t>(thumb_width, 1);
    thumb_height = std::max<uint32_t>(thumb_height, 1);
}

void box_row_start(BoxRow& row, uint32_t source_width, uint32_t width) {
    row.source_width = source_width;
    row.width = width;
    row.rows = 0;
    row.sums.assign(static_cast<size_t>(width) * 4, 0);
}

void box_row_add(BoxRow& row, const uint8_t* rgba) {
    for (uint32_t x = 0; x < row.width; ++x) {
        uint64_t* sum = &row.sums[static_cast<size_t>(x) * 4];
        // The end of box x is the start of box x + 1, so neighbouring boxes neither overlap nor
        // leave a gap.
        const uint32_t end = box_start(x + 1, row.source_width, row.width);
        for (uint32_t s = box_start(x, row.source_width, row.width); s < end; ++s) {
            const uint8_t* p = rgba + static_cast<size_t>(s) * 4;
            const uint32_t a = p[3];
            // Colours are weighted by alpha so that the hidden colour of a transparent pixel does
            // not tint the average.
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
        const uint64_t pixels = static_cast<uint64_t>(row.rows) *
                                (box_start(x + 1, row.source_width, row.width) -
                                 box_start(x, row.source_width, row.width));
        const uint64_t alpha = sum[3];
        uint8_t* target = out + static_cast<size_t>(x) * channels;
        for (int c = 0; c < 3; ++c) {
            // Dividing by the alpha sum undoes the weighting: an opaque 200 beside a fully
            // transparent pixel gives 51000 / 255 = 200, with alpha 128. A wholly transparent box
            // gives 0 and avoids dividing by zero.
            target[c] = alpha == 0 ? 0 : static_cast<uint8_t>((sum[c] + alpha / 2) / alpha);
        }
        if (channels == 4) {
            target[3] = pixels == 0 ? 0 : static_cast<uint8_t>((alpha + pixels / 2) / pixels);
        }
        sum[0] = sum[1] = sum[2] = sum[3] = 0;
    }
    row.rows = 0;
}
