#include "picture_decoder.h"

#include <cstring>

namespace {

constexpr uint64_t header_bytes = 18;
// Bytes read at once from a file for run-length data.
constexpr size_t chunk_bytes = 64 * 1024;
// The longest packet: 128 pixels.
constexpr uint32_t packet_pixels = 128;

DecodeResult result(DecodeStatus status, uint64_t offset = 0, uint32_t rows = 0) {
    DecodeResult r{};
    r.status = status;
    r.offset = offset;
    r.rows_complete = rows;
    return r;
}

bool multiply(uint64_t a, uint64_t b, uint64_t& product) {
    if (a != 0 && b > UINT64_MAX / a) return false;
    product = a * b;
    return true;
}

// The bytes of the file at hand for run-length packets: from memory, or a
// chunk read through the input.
struct ByteStream {
    const uint8_t* at;
    const uint8_t* end;
    uint64_t end_offset; // file offset of `end`
    uint64_t read_end;   // from a file: reads stop here (the file's size, or a row's end)
};

struct PacketState {
    uint8_t left; // pixels of the current packet still to come
    bool run;
    uint8_t value[4]; // a run's stored pixel
};

// Where a stored row's packets begin: the next byte and the packet the row
// starts inside.
struct RowStart {
    uint64_t offset;
    PacketState packet;
};

} // namespace

struct PictureDecoder {
    DecodeInput input;
    KvfAllocator memory;
    PictureShape shape;
    unsigned channels;
    RowOrder order;
    ConvertPixels convert;
    RepeatPixel repeat;
    OutputPalette palette;
    IndexMisses misses;

    size_t stored_row_bytes; // width x stored bytes a pixel
    size_t row_bytes;        // width x channels
    uint32_t rows_in_file;   // uncompressed: complete stored rows the file holds
    uint32_t delivered;      // rows given so far
    DecodeResult failure;    // sticky once not decode_ok

    uint8_t* palette_block; // the output palette
    uint8_t* stored_row;    // uncompressed from a file: one stored row
    uint8_t* chunk;         // run-length from a file
    ByteStream stream;
    PacketState packet;
    uint32_t stored_done; // run-length: stored rows decoded so far

    // Upright rows of a bottom-up run-length picture: where each of the
    // first `rows_found` stored rows starts, and at [rows_found] where the
    // last of them ends; `walk_result` ended the walk that found them.
    RowStart* row_starts;
    uint32_t rows_found;
    DecodeResult walk_result;
};

namespace {

void* allocate(const KvfAllocator& memory, size_t bytes) {
    return memory.allocate(memory.context, bytes == 0 ? 1 : bytes);
}

void release(const KvfAllocator& memory, void* block) {
    if (block != nullptr) memory.release(memory.context, block);
}

// The first byte a picture's data needed but the file does not hold.
uint64_t missing_offset(const PictureDecoder& d) {
    return d.shape.data_offset > d.input.size ? d.shape.data_offset : d.input.size;
}

DecodeResult read_failure(int error, uint64_t offset, uint32_t rows) {
    if (error == decode_input_shrank) return result(decode_file_changed, offset, rows);
    DecodeResult failed = result(decode_read_failed, offset, rows);
    failed.system_error = error;
    return failed;
}

uint32_t stored_row_of(const PictureDecoder& d, uint32_t y) {
    return d.shape.layout.top_down ? y : d.shape.height - 1 - y;
}

// The slot of stored pixel 0 of a row.
uint8_t* first_slot(const PictureDecoder& d, uint8_t* row) {
    return d.shape.layout.right_to_left ? row + (d.shape.width - 1) * size_t{d.channels} : row;
}

DecodeResult load_palette(PictureDecoder& d, const KvfLimits& limits) {
    const PixelLayout& layout = d.shape.layout;
    opaque_black(d.channels, d.palette.black);
    d.palette.origin = d.shape.map_origin;
    if (!pixel_kind_is_index(layout.kind)) return result(decode_ok);
    const uint64_t stored = uint64_t{d.shape.map_length} * layout.entry_bytes;
    if (stored > limits.max_table_bytes) return result(decode_limit, d.shape.map_offset);
    if (d.shape.map_offset > d.input.size || d.input.size - d.shape.map_offset < stored) {
        return result(decode_map_past_end, d.shape.map_offset);
    }
    // Only the entries an index can reach are decoded.
    const uint32_t indices = layout.kind == pixel_index8 ? 0x100 : 0x10000;
    const uint32_t origin = d.shape.map_origin;
    uint32_t reach = 0;
    if (origin < indices) {
        reach = d.shape.map_length < indices - origin ? d.shape.map_length : indices - origin;
    }
    d.palette_block = static_cast<uint8_t*>(allocate(d.memory, size_t{reach} * d.channels));
    if (d.palette_block == nullptr) return result(decode_no_memory);
    const size_t entry_bytes = size_t{reach} * layout.entry_bytes;
    if (d.input.memory != nullptr) {
        convert_palette(layout, d.input.memory + d.shape.map_offset, reach, d.channels,
                        d.palette_block);
    } else if (reach != 0) {
        uint8_t* entries = static_cast<uint8_t*>(allocate(d.memory, entry_bytes));
        if (entries == nullptr) return result(decode_no_memory);
        const int error = d.input.read(d.input.context, d.shape.map_offset, entries, entry_bytes);
        if (error == 0) convert_palette(layout, entries, reach, d.channels, d.palette_block);
        release(d.memory, entries);
        if (error != 0) return read_failure(error, d.shape.map_offset, 0);
    }
    d.palette.count = reach;
    d.palette.entries = d.palette_block;
    return result(decode_ok);
}

// ---- Uncompressed rows ----------------------------------------------------

DecodeResult uncompressed_row(PictureDecoder& d, uint32_t s, uint8_t* row) {
    if (s >= d.rows_in_file) return result(decode_truncated, missing_offset(d), d.rows_in_file);
    const uint64_t offset = d.shape.data_offset + uint64_t{s} * d.stored_row_bytes;
    const uint8_t* stored = nullptr;
    if (d.input.memory != nullptr) {
        stored = d.input.memory + offset;
    } else {
        const int error = d.input.read(d.input.context, offset, d.stored_row, d.stored_row_bytes);
        if (error != 0) return read_failure(error, offset, s);
        stored = d.stored_row;
    }
    d.convert(stored, d.shape.width, first_slot(d, row), d.palette, d.misses);
    return result(decode_ok);
}

// ---- Run-length packets ---------------------------------------------------

// Makes at least one byte available; false at the end of the file or when
// a read fails (`failure` set).
bool refill(PictureDecoder& d, DecodeResult& failure) {
    ByteStream& s = d.stream;
    if (s.at < s.end) return true;
    if (d.input.memory != nullptr || s.end_offset >= d.input.size) {
        failure = result(decode_truncated, missing_offset(d), d.stored_done);
        return false;
    }
    if (s.end_offset >= s.read_end) {
        // A row's packets take more bytes than the walk found them to: the
        // file's bytes changed between the two reads.
        failure = result(decode_file_changed, s.end_offset, d.stored_done);
        return false;
    }
    const uint64_t left = s.read_end - s.end_offset;
    const size_t count = left < chunk_bytes ? static_cast<size_t>(left) : chunk_bytes;
    const int error = d.input.read(d.input.context, s.end_offset, d.chunk, count);
    if (error != 0) {
        failure = read_failure(error, s.end_offset, d.stored_done);
        return false;
    }
    s.at = d.chunk;
    s.end = d.chunk + count;
    s.end_offset += count;
    return true;
}

// Copies `count` bytes out of the stream.
bool take(PictureDecoder& d, uint8_t* out, size_t count, DecodeResult& failure) {
    while (count > 0) {
        if (!refill(d, failure)) return false;
        const size_t have = static_cast<size_t>(d.stream.end - d.stream.at);
        const size_t n = have < count ? have : count;
        std::memcpy(out, d.stream.at, n);
        d.stream.at += n;
        out += n;
        count -= n;
    }
    return true;
}

// Passes over `count` bytes of the stream.
bool skip(PictureDecoder& d, size_t count, DecodeResult& failure) {
    while (count > 0) {
        if (!refill(d, failure)) return false;
        const size_t have = static_cast<size_t>(d.stream.end - d.stream.at);
        const size_t n = have < count ? have : count;
        d.stream.at += n;
        count -= n;
    }
    return true;
}

// Reads the head of the next packet, and a run's value.
bool next_packet(PictureDecoder& d, DecodeResult& failure) {
    PacketState& p = d.packet;
    ByteStream& in = d.stream;
    const size_t pixel_bytes = d.shape.layout.pixel_bytes;
    uint8_t head = 0;
    if (in.end - in.at > static_cast<ptrdiff_t>(pixel_bytes)) {
        head = *in.at++;
        if ((head & 0x80) != 0) {
            std::memcpy(p.value, in.at, pixel_bytes);
            in.at += pixel_bytes;
        }
    } else {
        if (!take(d, &head, 1, failure)) return false;
        if ((head & 0x80) != 0 && !take(d, p.value, pixel_bytes, failure)) return false;
    }
    p.run = (head & 0x80) != 0;
    p.left = static_cast<uint8_t>((head & 0x7Fu) + 1);
    return true;
}

// Goes through the next stored row's packets, which may cross rows:
// `pixels(x, n, failure)` takes each stretch of n pixels of one packet from
// x on (a run's value in d.packet, a raw packet's values next in the
// stream), false when it fails.
template <typename Pixels>
DecodeResult through_row(PictureDecoder& d, Pixels pixels) {
    PacketState& p = d.packet;
    DecodeResult failure{};
    uint32_t x = 0;
    while (x < d.shape.width) {
        if (p.left == 0 && !next_packet(d, failure)) return failure;
        const uint32_t room = d.shape.width - x;
        const uint32_t n = p.left < room ? p.left : room;
        if (!pixels(x, n, failure)) return failure;
        x += n;
        p.left = static_cast<uint8_t>(p.left - n);
    }
    ++d.stored_done;
    return result(decode_ok);
}

// Decodes the next stored row.  The common case, a whole packet head or
// run value at hand, takes no call.
DecodeResult packet_row(PictureDecoder& d, uint8_t* row) {
    const size_t pixel_bytes = d.shape.layout.pixel_bytes;
    const bool reverse = d.shape.layout.right_to_left;
    const size_t channels = d.channels;
    uint8_t* first = first_slot(d, row);
    ByteStream& in = d.stream;
    return through_row(d, [&](uint32_t x, uint32_t n, DecodeResult& failure) {
        uint8_t* slot = reverse ? first - x * channels : first + x * channels;
        if (d.packet.run) {
            const uint64_t missed = d.misses.count;
            d.convert(d.packet.value, 1, slot, d.palette, d.misses);
            if (d.misses.count != missed) d.misses.count += n - 1;
            d.repeat(slot, n);
            return true;
        }
        const size_t bytes = n * pixel_bytes;
        if (static_cast<size_t>(in.end - in.at) >= bytes) {
            d.convert(in.at, n, slot, d.palette, d.misses);
            in.at += bytes;
            return true;
        }
        // The packet's values straddle a chunk, or the end of the file.
        uint8_t values[packet_pixels * 4];
        if (!take(d, values, bytes, failure)) return false;
        d.convert(values, n, slot, d.palette, d.misses);
        return true;
    });
}

// Passes over the next stored row's packets as packet_row decodes them.
DecodeResult skip_row(PictureDecoder& d) {
    return through_row(d, [&d](uint32_t, uint32_t n, DecodeResult& failure) {
        return d.packet.run || skip(d, size_t{n} * d.shape.layout.pixel_bytes, failure);
    });
}

// The file offset of the stream's next byte.
uint64_t stream_offset(const PictureDecoder& d) {
    return d.stream.end_offset - static_cast<uint64_t>(d.stream.end - d.stream.at);
}

DecodeResult stored_row(PictureDecoder& d, uint32_t s, uint8_t* row) {
    return d.shape.layout.compressed ? packet_row(d, row) : uncompressed_row(d, s, row);
}

void start_stream(PictureDecoder& d) {
    const uint64_t start = d.shape.data_offset < d.input.size ? d.shape.data_offset : d.input.size;
    if (d.input.memory != nullptr) {
        d.stream.at = d.input.memory + start;
        d.stream.end = d.input.memory + d.input.size;
    } else {
        d.stream.at = d.stream.end = d.chunk;
    }
    d.stream.end_offset = d.input.memory != nullptr ? d.input.size : start;
    d.stream.read_end = d.input.size;
}

// The most rows the run-length data can complete: each packet of at least
// 1 + pixel bytes gives at most 128 pixels.
uint32_t rows_packets_can_hold(const PictureDecoder& d) {
    const uint64_t bytes =
        d.input.size > d.shape.data_offset ? d.input.size - d.shape.data_offset : 0;
    const uint64_t packets =
        (bytes + d.shape.layout.pixel_bytes) / (1u + d.shape.layout.pixel_bytes);
    const uint64_t rows = packets * packet_pixels / d.shape.width;
    return rows < d.shape.height ? static_cast<uint32_t>(rows) : d.shape.height;
}

// Walks a bottom-up run-length picture's packets once, noting where each
// stored row starts, so that its rows can be decoded top first one by one.
DecodeResult find_row_starts(PictureDecoder& d, const KvfLimits& limits) {
    // Room for the rows the data can complete, and the end of the last.
    const uint32_t most = rows_packets_can_hold(d);
    const uint64_t bytes = (uint64_t{most} + 1) * sizeof(RowStart);
    if (bytes > limits.max_image_bytes) return result(decode_limit);
    d.row_starts = static_cast<RowStart*>(allocate(d.memory, static_cast<size_t>(bytes)));
    if (d.row_starts == nullptr) return result(decode_no_memory);
    d.walk_result = result(decode_ok);
    for (uint32_t s = 0; s < most && d.walk_result.status == decode_ok; ++s) {
        d.row_starts[s] = RowStart{stream_offset(d), d.packet};
        d.walk_result = skip_row(d);
    }
    d.rows_found = d.stored_done;
    d.row_starts[d.rows_found] = RowStart{stream_offset(d), d.packet};
    if (d.walk_result.status == decode_ok && d.rows_found < d.shape.height) {
        d.walk_result = result(decode_truncated, missing_offset(d), d.stored_done);
    }
    return result(decode_ok);
}

// Decodes stored row `s` from where the walk found it to start.
DecodeResult replay_row(PictureDecoder& d, uint32_t s, uint8_t* row) {
    const RowStart& start = d.row_starts[s];
    d.packet = start.packet;
    d.stored_done = s;
    if (d.input.memory != nullptr) {
        d.stream.at = d.input.memory + start.offset;
    } else {
        d.stream.at = d.stream.end = d.chunk;
        d.stream.end_offset = start.offset;
        d.stream.read_end = d.row_starts[s + 1].offset;
    }
    return packet_row(d, row);
}

bool walks_rows(const PictureDecoder& d) {
    return d.order == rows_upright && d.shape.layout.compressed && !d.shape.layout.top_down;
}

DecodeResult start(PictureDecoder& d, const KvfLimits& limits) {
    const PictureShape& shape = d.shape;
    const bool stored = d.channels == stored_channels;
    d.channels = output_pixel_bytes(shape, d.channels);
    d.row_bytes = size_t{shape.width} * d.channels;
    d.stored_row_bytes = size_t{shape.width} * shape.layout.pixel_bytes;
    d.convert = stored ? stored_copier(d.channels, shape.layout.right_to_left)
                       : pixel_converter(shape.layout.kind, d.channels, shape.layout.alpha,
                                         shape.layout.premultiplied, shape.layout.right_to_left);
    d.repeat = pixel_repeater(d.channels, shape.layout.right_to_left);
    if (!stored) {
        const DecodeResult r = load_palette(d, limits);
        if (r.status != decode_ok) return r;
    }
    if (!shape.layout.compressed) {
        const uint64_t bytes =
            d.input.size > shape.data_offset ? d.input.size - shape.data_offset : 0;
        const uint64_t rows = bytes / d.stored_row_bytes;
        d.rows_in_file = rows < shape.height ? static_cast<uint32_t>(rows) : shape.height;
        if (d.input.memory == nullptr) {
            d.stored_row = static_cast<uint8_t*>(allocate(d.memory, d.stored_row_bytes));
            if (d.stored_row == nullptr) return result(decode_no_memory);
        }
        return result(decode_ok);
    }
    if (d.input.memory == nullptr) {
        d.chunk = static_cast<uint8_t*>(allocate(d.memory, chunk_bytes));
        if (d.chunk == nullptr) return result(decode_no_memory);
    }
    start_stream(d);
    return walks_rows(d) ? find_row_starts(d, limits) : result(decode_ok);
}

} // namespace

unsigned output_pixel_bytes(const PictureShape& shape, unsigned channels) {
    return channels == stored_channels ? shape.layout.pixel_bytes : channels;
}

PictureShape image_shape(const PixelLayout& layout, uint8_t id_length, uint8_t entry_size,
                         uint16_t map_origin, uint16_t map_length, uint16_t width,
                         uint16_t height) {
    PictureShape shape{};
    shape.layout = layout;
    shape.width = width;
    shape.height = height;
    shape.map_offset = header_bytes + id_length;
    shape.map_origin = map_origin;
    shape.map_length = map_length;
    shape.data_offset = shape.map_offset + uint64_t{map_length} * ((entry_size + 1u) / 8u);
    return shape;
}

PictureShape stamp_shape(const PixelLayout& layout, uint8_t id_length, uint16_t map_origin,
                         uint16_t map_length, uint64_t stamp_offset, uint32_t width,
                         uint32_t height) {
    PictureShape shape{};
    shape.layout = layout;
    shape.layout.compressed = false;
    shape.width = width;
    shape.height = height;
    shape.map_offset = header_bytes + id_length;
    shape.map_origin = map_origin;
    shape.map_length = map_length;
    shape.data_offset = stamp_offset + 2;
    return shape;
}

DecodeResult decoder_start(const DecodeInput& input, const KvfAllocator& memory,
                           const KvfLimits& limits, const PictureShape& shape, unsigned channels,
                           RowOrder order, PictureDecoder*& decoder) {
    decoder = nullptr;
    if (shape.width == 0 || shape.height == 0) return result(decode_no_image);
    if (uint64_t{shape.width} * shape.height > limits.max_image_pixels) return result(decode_limit);
    PictureDecoder* d = static_cast<PictureDecoder*>(allocate(memory, sizeof(PictureDecoder)));
    if (d == nullptr) return result(decode_no_memory);
    *d = PictureDecoder{};
    d->input = input;
    d->memory = memory;
    d->shape = shape;
    d->channels = channels;
    d->order = order;
    const DecodeResult r = start(*d, limits);
    if (r.status != decode_ok) {
        decoder_finish(d);
        return r;
    }
    decoder = d;
    return r;
}

uint32_t decoder_next_y(const PictureDecoder& d) {
    if (d.order == rows_upright || d.delivered >= d.shape.height) return d.delivered;
    return d.shape.layout.top_down ? d.delivered : d.shape.height - 1 - d.delivered;
}

DecodeResult decoder_row(PictureDecoder& d, uint8_t* row) {
    if (d.failure.status != decode_ok) {
        std::memset(row, 0, d.row_bytes);
        return d.failure;
    }
    if (d.delivered == d.shape.height) return result(decode_end);
    DecodeResult r{};
    if (walks_rows(d)) {
        const uint32_t s = stored_row_of(d, d.delivered);
        r = s < d.rows_found ? replay_row(d, s, row) : d.walk_result;
    } else {
        const uint32_t s = d.order == rows_upright ? stored_row_of(d, d.delivered) : d.delivered;
        r = stored_row(d, s, row);
    }
    if (r.status != decode_ok) {
        std::memset(row, 0, d.row_bytes);
        d.failure = r;
        return r;
    }
    ++d.delivered;
    return r;
}

IndexMisses decoder_misses(const PictureDecoder& d) { return d.misses; }

size_t decoder_row_bytes(const PictureDecoder& d) { return d.row_bytes; }

void decoder_finish(PictureDecoder* d) {
    if (d == nullptr) return;
    const KvfAllocator memory = d->memory;
    release(memory, d->palette_block);
    release(memory, d->stored_row);
    release(memory, d->chunk);
    release(memory, d->row_starts);
    release(memory, d);
}

DecodeResult decode_picture(const DecodeInput& input, const KvfAllocator& memory,
                            const KvfLimits& limits, const PictureShape& shape, unsigned channels,
                            uint8_t* pixels, size_t length, IndexMisses& misses) {
    misses = IndexMisses{};
    if (shape.width == 0 || shape.height == 0) return result(decode_no_image);
    const unsigned pixel_bytes = output_pixel_bytes(shape, channels);
    uint64_t whole = 0;
    if (uint64_t{shape.width} * shape.height > limits.max_image_pixels ||
        !multiply(uint64_t{shape.width} * shape.height, pixel_bytes, whole) ||
        whole > limits.max_image_bytes) {
        return result(decode_limit);
    }
    if (whole > length) return result(decode_short_buffer);
    PictureDecoder* d = nullptr;
    DecodeResult r = decoder_start(input, memory, limits, shape, channels, rows_stored, d);
    if (r.status != decode_ok) return r;
    const size_t row_bytes = size_t{shape.width} * pixel_bytes;
    while (r.status == decode_ok) {
        const uint32_t y = decoder_next_y(*d);
        r = decoder_row(*d, pixels + y * row_bytes);
    }
    misses = d->misses;
    // Rows not delivered are 0.
    if (r.status != decode_end) {
        for (uint32_t k = d->delivered; k < shape.height; ++k) {
            const uint32_t y = shape.layout.top_down ? k : shape.height - 1 - k;
            std::memset(pixels + y * row_bytes, 0, row_bytes);
        }
    }
    decoder_finish(d);
    return r.status == decode_end ? result(decode_ok) : r;
}
