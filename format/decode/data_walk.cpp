#include "decode/data_walk.h"

#include <cstring>

namespace {

// The longest packet: a head and 128 stored pixels.
constexpr uint32_t packet_pixels = 128;

// The bytes of the file at hand: the whole file for memory, else the part
// of it last read into the buffer.
struct Window {
    const FileSource& source;
    uint8_t* buffer;
    size_t capacity;
    const uint8_t* at;
    const uint8_t* end;
    uint64_t end_offset; // file offset of `end`
    int error;           // the errno of a failed read
};

uint64_t offset_of(const Window& w, const uint8_t* at) {
    return w.end_offset - static_cast<uint64_t>(w.end - at);
}

size_t available(const Window& w) { return static_cast<size_t>(w.end - w.at); }

Window window_at(const FileSource& source, uint64_t offset, uint8_t* buffer, size_t capacity) {
    Window w{source, buffer, capacity, nullptr, nullptr, 0, 0};
    const uint64_t start = offset < source.size ? offset : source.size;
    if (source.kind == source_memory) {
        w.at = source.data + start;
        w.end = source.data + source.size;
        w.end_offset = source.size;
    } else {
        w.at = w.end = buffer;
        w.end_offset = start;
    }
    return w;
}

// Makes `want` bytes available, or as many as the file still holds: what
// is left of the buffer moves to its front and the rest is read in one
// call.  False when the read fails.
bool fill(Window& w, size_t want) {
    if (available(w) >= want || w.end_offset >= w.source.size) return true;
    const size_t keep = available(w);
    std::memmove(w.buffer, w.at, keep);
    const uint64_t left = w.source.size - w.end_offset;
    const size_t room = w.capacity - keep;
    const size_t count = left < room ? static_cast<size_t>(left) : room;
    const ReadResult read = read_at(w.source, w.end_offset, w.buffer + keep, count);
    if (read.status == KVF_READ_FAILED) {
        w.error = read.system_error;
        return false;
    }
    w.at = w.buffer;
    w.end = w.buffer + keep + count;
    w.end_offset += count;
    return true;
}

struct IndexCheck {
    uint32_t first;
    uint32_t span; // map_end - map_first
    uint8_t bytes;
};

uint32_t index_at(const uint8_t* at, uint8_t bytes) {
    return bytes == 1 ? at[0] : uint32_t{at[0]} | uint32_t{at[1]} << 8;
}

// Counts the `count` stored indices at `at` that the map does not hold,
// each `repeat` times (a run's one value stands for its pixels).
void check_indices(const IndexCheck& c, const Window& w, const uint8_t* at, size_t count,
                   uint64_t repeat, DataWalkResult& r) {
    for (size_t i = 0; i < count; ++i, at += c.bytes) {
        const uint32_t index = index_at(at, c.bytes);
        if (index - c.first < c.span) continue;
        if (r.index_misses == 0) {
            r.first_missed_index = index;
            r.first_miss_offset = offset_of(w, at);
        }
        r.index_misses += repeat;
    }
}

DataWalkResult read_failure(const Window& w, uint64_t pixels_done) {
    DataWalkResult r{};
    r.status = data_walk_read_failed;
    r.system_error = w.error;
    r.end = w.end_offset;
    r.pixels_done = pixels_done;
    return r;
}

// Skips whole packets while one of the longest fits in what is at hand and
// cannot pass the last pixel: no bounds to test, and the kind of packet
// chooses a length without a branch.  Each head's place depends on the one
// before, so the loop is kept to a load and a few one-cycle steps.
template <size_t pixel_bytes>
const uint8_t* skip_packets_of(const uint8_t* at, const uint8_t* end, uint64_t& left) {
    constexpr size_t longest = 1 + packet_pixels * pixel_bytes;
    while (left >= packet_pixels && static_cast<size_t>(end - at) >= longest) {
        const size_t head = *at;
        const size_t raw_bytes = 1 + (head + 1) * pixel_bytes;
        at += (head & 0x80) != 0 ? 1 + pixel_bytes : raw_bytes;
        left -= (head & 0x7Fu) + 1;
    }
    return at;
}

const uint8_t* skip_packets(const uint8_t* at, const uint8_t* end, size_t pixel_bytes,
                            uint64_t& left) {
    switch (pixel_bytes) {
    case 1: return skip_packets_of<1>(at, end, left);
    case 2: return skip_packets_of<2>(at, end, left);
    case 3: return skip_packets_of<3>(at, end, left);
    default: return skip_packets_of<4>(at, end, left);
    }
}

// The first byte the data needed but the file does not hold.
uint64_t missing_offset(const FileSource& source, const DataWalkShape& shape) {
    return shape.data_offset > source.size ? shape.data_offset : source.size;
}

DataWalkResult walk_packets(const FileSource& source, const DataWalkShape& shape,
                            const IndexCheck* check, uint8_t* buffer, size_t buffer_bytes) {
    Window w = window_at(source, shape.data_offset, buffer, buffer_bytes);
    const size_t pixel_bytes = shape.pixel_bytes;
    const size_t longest = 1 + packet_pixels * pixel_bytes;
    DataWalkResult r{};
    uint64_t left = shape.pixels;
    while (left > 0) {
        if (available(w) < longest && !fill(w, longest)) {
            return read_failure(w, shape.pixels - left);
        }
        if (check == nullptr) {
            w.at = skip_packets(w.at, w.end, pixel_bytes, left);
            if (left == 0) break;
            if (available(w) < longest && !fill(w, longest)) {
                return read_failure(w, shape.pixels - left);
            }
        }
        const bool at_end = available(w) == 0;
        const uint8_t head = at_end ? 0 : w.at[0];
        const bool run = (head & 0x80) != 0;
        const uint32_t count = (head & 0x7Fu) + 1;
        const size_t bytes = 1 + (run ? pixel_bytes : count * pixel_bytes);
        if (at_end || available(w) < bytes) {
            // Cut inside a packet (or before one): the pixels whose bytes
            // are all there are whole.
            const size_t held = available(w) > 0 ? (available(w) - 1) / pixel_bytes : 0;
            const uint64_t whole = run ? 0 : held;
            r.status = data_walk_truncated;
            r.end = missing_offset(source, shape);
            r.pixels_done = shape.pixels - left + (whole < left ? whole : left);
            return r;
        }
        const uint64_t used = count < left ? count : left;
        if (count > left) {
            r.packet_overrun = true;
            r.overrun_offset = offset_of(w, w.at);
            r.overrun_pixels = static_cast<uint32_t>(count - left);
        }
        if (check != nullptr) {
            if (run) {
                check_indices(*check, w, w.at + 1, 1, used, r);
            } else {
                check_indices(*check, w, w.at + 1, static_cast<size_t>(used), 1, r);
            }
        }
        w.at += bytes;
        left -= used;
    }
    r.status = data_walk_complete;
    r.end = offset_of(w, w.at);
    r.pixels_done = shape.pixels;
    return r;
}

DataWalkResult walk_uncompressed(const FileSource& source, const DataWalkShape& shape,
                                 const IndexCheck* check, uint8_t* buffer, size_t buffer_bytes) {
    const uint64_t pixel_bytes = shape.pixel_bytes;
    const uint64_t held_bytes =
        source.size > shape.data_offset ? source.size - shape.data_offset : 0;
    const uint64_t held =
        held_bytes / pixel_bytes < shape.pixels ? held_bytes / pixel_bytes : shape.pixels;
    DataWalkResult r{};
    if (check != nullptr) {
        Window w = window_at(source, shape.data_offset, buffer, buffer_bytes);
        uint64_t left = held;
        while (left > 0) {
            if (!fill(w, w.capacity)) {
                return read_failure(w, held - left);
            }
            const uint64_t at_hand = available(w) / pixel_bytes;
            const uint64_t count = at_hand < left ? at_hand : left;
            check_indices(*check, w, w.at, static_cast<size_t>(count), 1, r);
            w.at += count * pixel_bytes;
            left -= count;
        }
    }
    r.pixels_done = held;
    if (held == shape.pixels) {
        r.status = data_walk_complete;
        r.end = shape.data_offset + shape.pixels * pixel_bytes;
    } else {
        r.status = data_walk_truncated;
        r.end = missing_offset(source, shape);
    }
    return r;
}

} // namespace

DataWalkResult walk_image_data(const FileSource& source, const DataWalkShape& shape, uint8_t* buffer,
                               size_t buffer_bytes) {
    IndexCheck check{shape.map_first, shape.map_end - shape.map_first, shape.pixel_bytes};
    // A map that holds every index a pixel can store needs no check.
    const uint32_t indices = shape.pixel_bytes == 1 ? 0x100u : 0x10000u;
    const bool checked = shape.indexed && !(shape.map_first == 0 && shape.map_end >= indices);
    const IndexCheck* c = checked ? &check : nullptr;
    return shape.compressed ? walk_packets(source, shape, c, buffer, buffer_bytes)
                            : walk_uncompressed(source, shape, c, buffer, buffer_bytes);
}
