// kvf.h's scaler: the box filter driven one source row at a time, in
// either order, with its sums in memory from the caller's allocator.
#include <cstdlib>
#include <cstring>

#include <kvf/kvf.h>

#include "scale/box_filter.h"

struct KvfScaler {
    KvfAllocator allocator;
    uint32_t source_height;
    uint32_t height;
    unsigned channels;
    BoxRow box;
    uint32_t pushed;   // source rows pushed so far
    uint32_t last_y;   // the row pushed last
    int32_t direction; // +1: top row first, -1: bottom row first
    bool ready;        // an output row is finished and waits to be taken
    // The box sums, box_row_sums(width) values, follow the record in its
    // block.
};

namespace {

void* system_allocate(void*, size_t bytes) { return std::malloc(bytes); }
void system_release(void*, void* block) { std::free(block); }

// The box (output row) that source row y falls in: the last that starts at
// or before it.
uint32_t box_of(const KvfScaler& s, uint32_t y) {
    return static_cast<uint32_t>(((uint64_t{y} + 1) * s.height - 1) / s.source_height);
}

} // namespace

KvfStatus kvf_scaler_create(const KvfAllocator* allocator, uint32_t source_width,
                            uint32_t source_height, uint32_t width, uint32_t height,
                            KvfPixelFormat format, KvfScaler** scaler) {
    if (scaler == nullptr) return KVF_INVALID_ARGUMENT;
    *scaler = nullptr;
    KvfAllocator chosen{system_allocate, system_release, nullptr};
    if (allocator != nullptr && (allocator->allocate != nullptr || allocator->release != nullptr)) {
        if (allocator->allocate == nullptr || allocator->release == nullptr) {
            return KVF_INVALID_ARGUMENT;
        }
        chosen = *allocator;
    }
    if (width == 0 || height == 0 || width > source_width || height > source_height ||
        (format != KVF_PIXELS_RGB && format != KVF_PIXELS_RGBA)) {
        return KVF_INVALID_ARGUMENT;
    }
    // Widths are at most 32 bits: the size fits a 64-bit size_t.
    const uint64_t bytes = sizeof(KvfScaler) + uint64_t{box_row_sums(width)} * sizeof(uint64_t);
    if (bytes > SIZE_MAX) return KVF_NO_MEMORY;
    void* block = chosen.allocate(chosen.context, static_cast<size_t>(bytes));
    if (block == nullptr) return KVF_NO_MEMORY;
    std::memset(block, 0, sizeof(KvfScaler));
    KvfScaler* made = static_cast<KvfScaler*>(block);
    uint64_t* sums = reinterpret_cast<uint64_t*>(made + 1);
    made->allocator = chosen;
    made->source_height = source_height;
    made->height = height;
    made->channels = static_cast<unsigned>(format);
    box_row_start(made->box, source_width, width, sums);
    *scaler = made;
    return KVF_OK;
}

KvfStatus kvf_scaler_push_row(KvfScaler* scaler, uint32_t y, const void* rgba, size_t length,
                              uint32_t* finished) {
    if (finished != nullptr) *finished = KVF_SCALER_NO_ROW;
    if (scaler == nullptr || rgba == nullptr || scaler->ready) return KVF_INVALID_ARGUMENT;
    KvfScaler& s = *scaler;
    if (y >= s.source_height || length / 4 < s.box.source_width) return KVF_INVALID_ARGUMENT;
    // The first row fixes the order: the top row, or the bottom row.
    if (s.pushed == 0) {
        if (y != 0 && y != s.source_height - 1) return KVF_INVALID_ARGUMENT;
        s.direction = y == 0 ? 1 : -1;
    } else if (s.pushed == s.source_height || int64_t{y} != int64_t{s.last_y} + s.direction) {
        return KVF_INVALID_ARGUMENT;
    }
    box_row_add(s.box, static_cast<const uint8_t*>(rgba));
    ++s.pushed;
    s.last_y = y;
    // A box is finished at its last row in the order the rows come.
    const uint32_t box = box_of(s, y);
    const uint32_t end = s.direction > 0 ? box_start(box + 1, s.source_height, s.height) - 1
                                         : box_start(box, s.source_height, s.height);
    if (y == end) {
        s.ready = true;
        if (finished != nullptr) *finished = box;
    }
    return KVF_OK;
}

KvfStatus kvf_scaler_take_row(KvfScaler* scaler, void* row, size_t length) {
    if (scaler == nullptr || row == nullptr || !scaler->ready ||
        length / scaler->channels < scaler->box.width) {
        return KVF_INVALID_ARGUMENT;
    }
    box_row_take(scaler->box, scaler->channels, static_cast<uint8_t*>(row));
    scaler->ready = false;
    return KVF_OK;
}

void kvf_scaler_destroy(KvfScaler* scaler) {
    if (scaler == nullptr) return;
    const KvfAllocator allocator = scaler->allocator;
    allocator.release(allocator.context, scaler);
}

void kvf_thumbnail_size(uint32_t width, uint32_t height, uint32_t limit, uint32_t pixel_width,
                        uint32_t pixel_height, uint32_t* thumb_width, uint32_t* thumb_height) {
    uint32_t w = 0, h = 0;
    thumbnail_size_for_aspect(width, height, limit, pixel_width, pixel_height, w, h);
    if (thumb_width != nullptr) *thumb_width = w;
    if (thumb_height != nullptr) *thumb_height = h;
}
