// The rows and what follows them: the first row fixes the layout, checks
// the records as a whole and writes the header; finishing writes the
// spooled rows in stored order, then the stamp, the tables, the developer
// directory, the extension area and the footer.
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "writer/run_length.h"
#include "writer/writer.h"

namespace {

// These sizes serve twice, as buffer lengths and as terms of the file offsets, so a change to what
// is written must be matched here.
constexpr uint64_t header_bytes = 18;
constexpr uint64_t extension_bytes = 495;
constexpr uint64_t footer_bytes = 26;
constexpr uint64_t developer_entry_bytes = 10;
constexpr uint64_t color_correction_bytes = 2048;
// The spool's memory bound is 16777216 bytes, or max_image_bytes when that is smaller.
constexpr size_t memory_spool_bound = 16u << 20;
// Seventeen characters and the terminating zero fill the array, and the zero is written to the
// file too.
const char footer_signature[18] = "QUINTOVARE-XFILE.";

// Little-endian fields into a buffer.
struct ByteOut {
    // Advances with each write and has no end to check against, so the caller must size the buffer
    // for everything it puts in.
    uint8_t* at;
    void byte(uint32_t v) { *at++ = static_cast<uint8_t>(v); }
    // Low byte first: 0x1234 goes out as 0x34, 0x12. Bits above the 16th are dropped by the cast
    // in byte.
    void word(uint32_t v) {
        byte(v);
        byte(v >> 8);
    }
    void longword(uint32_t v) {
        word(v);
        word(v >> 16);
    }
    void bytes(const void* data, size_t count) {
        std::memcpy(at, data, count);
        at += count;
    }
};

bool extended(const KvfWriter& w) { return (w.image.flags & KVF_WRITE_PLAIN) == 0; }
bool compressed(const KvfWriter& w) { return w.layout.compressed; }
uint32_t width(const KvfWriter& w) { return w.image.width; }
uint32_t height(const KvfWriter& w) { return w.image.height; }

uint8_t descriptor_of(const KvfWriter& w) {
    // Attribute bits fill the low four bits and the first pixel's corner starts at bit 4: 8
    // attribute bits with a corner value of 2 give 0x28.
    return static_cast<uint8_t>(w.image.attribute_bits | (w.image.first_pixel << 4));
}

// A given extension decides, even if it says 0. Without one, an extended file with attribute bits
// gets 3. begin_rows and write_extension both ask here, so the layout and the written area agree.
uint8_t alpha_attribute_of(const KvfWriter& w) {
    if (w.has_extension) return w.extension.alpha_attribute;
    return extended(w) && w.image.attribute_bits != 0 ? 3 : 0;
}

uint64_t map_bytes(const KvfWriter& w) {
    // Entries are rounded up to whole bytes, so 256 entries of 15 bits take 512.
    return w.has_map ? uint64_t{w.map_length} * ((w.map_entry_size + 7u) / 8u) : 0;
}

uint64_t stamp_bytes(const KvfWriter& w) {
    // The 2 counts the width and height bytes that write_stamp puts before the pixels.
    return w.has_stamp ? 2 + uint64_t{w.stamp_width} * w.stamp_height * w.layout.pixel_bytes : 0;
}

// The most bytes the file can take.
uint64_t largest_file(const KvfWriter& w) {
    // An upper bound computed before any output, in 64 bits. Holding it to 32 bits is what lets
    // later code narrow file offsets without loss. At one byte a pixel, 65535 by 65535 is
    // 4294836225 bytes and a bare header still fits; a scan-line table adds 262140 and takes it
    // past 4294967295.
    const unsigned b = w.layout.pixel_bytes;
    // Run-length rows are counted at their bound, so a compressed image may be refused although
    // its real packets would have fitted.
    const uint64_t data = compressed(w) ? uint64_t{height(w)} * run_length_bound(width(w), b)
                                        : uint64_t{height(w)} * width(w) * b;
    uint64_t total = header_bytes + w.id_length + map_bytes(w) + data;
    if (!extended(w)) return total;
    // A stamp still to be made is counted at its largest.
    const uint64_t stamp = (w.image.flags & KVF_WRITE_STAMP) != 0
                               ? 2 + uint64_t{stamp_limit} * stamp_limit * b
                               : stamp_bytes(w);
    total += stamp + extension_bytes + footer_bytes;
    if (w.has_color_correction) total += color_correction_bytes;
    if ((w.image.flags & KVF_WRITE_SCAN_LINE_TABLE) != 0) total += uint64_t{height(w)} * 4;
    if (w.developer_count != 0) {
        total += 2 + developer_entry_bytes * w.developer_count + w.developer_bytes;
    }
    return total;
}

// Spoils the writer, because part of the output may already be gone and the rest would land at the
// wrong place. Lack of memory is reported without a system error or an offset.
KvfStatus write_failed(KvfWriter& w, int error) {
    if (error == ENOMEM) return writer_spoil(w, KVF_NO_MEMORY, KVF_FIELD_OUTPUT);
    return writer_spoil(w, KVF_WRITE_FAILED, KVF_FIELD_OUTPUT, error, w.sink.written);
}

KvfStatus put(KvfWriter& w, const void* data, size_t length) {
    const int error = sink_write(w.sink, data, length);
    // Since a failed write spoils the writer here, callers just pass the status on.
    return error == 0 ? KVF_OK : write_failed(w, error);
}

KvfStatus write_header(KvfWriter& w) {
    uint8_t bytes[header_bytes];
    ByteOut out{bytes};
    out.byte(w.id_length);
    out.byte(w.has_map ? 1 : 0);
    out.byte(w.image.image_type);
    // Without a map these fields are zero. The map's length was held to 65535 when it was set, so
    // it fits the word.
    out.word(w.has_map ? w.map_origin : 0);
    out.word(w.has_map ? w.map_length : 0);
    out.byte(w.has_map ? w.map_entry_size : 0);
    out.word(w.image.x_origin);
    out.word(w.image.y_origin);
    out.word(width(w));
    out.word(height(w));
    out.byte(w.image.pixel_depth);
    out.byte(descriptor_of(w));
    KvfStatus status = put(w, bytes, sizeof bytes);
    // The id comes straight after the header and the map after the id, the order data_offset is
    // computed from.
    if (status == KVF_OK) status = put(w, w.image_id, w.id_length);
    // The size comes from map_bytes, which matches what kvf_writer_set_color_map allocated.
    if (status == KVF_OK && w.has_map) status = put(w, w.map, static_cast<size_t>(map_bytes(w)));
    return status;
}

template <typename T>
T* allocate_array(KvfWriter& w, size_t count) {
    // Callers keep count small enough that the multiplication fits; the memory is not cleared.
    return static_cast<T*>(writer_allocate(w, count * sizeof(T)));
}

// Fixes the layout, checks the records as a whole and writes the header.
KvfStatus begin_rows(KvfWriter& w) {
    const PictureFields fields{static_cast<uint8_t>(w.image.image_type),
                               static_cast<uint8_t>(w.image.pixel_depth),
                               static_cast<uint8_t>(w.has_map ? w.map_entry_size : 24),
                               descriptor_of(w), alpha_attribute_of(w)};
    // Done again although the caller has just filled the layout, because now the map entry size,
    // the descriptor and the alpha attribute are final.
    pixel_layout(fields, w.layout);
    if (pixel_kind_is_index(w.layout.kind) && !w.has_map) {
        // Nothing has been written or allocated yet, so this failure and the next do not spoil the
        // writer. The caller can set a map and give the rows again.
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_COLOR_MAP);
    }
    if (largest_file(w) > UINT32_MAX) return writer_fail(w, KVF_LIMIT_EXCEEDED, KVF_FIELD_FILE_SIZE);

    const bool making_stamp = (w.image.flags & KVF_WRITE_STAMP) != 0;
    const bool stored_order = (w.image.flags & KVF_WRITE_ROWS_STORED_ORDER) != 0;
    // Rows can go straight out if they arrive in file order: either the caller says so, or the
    // file is top-down and the rows come top first. Otherwise they are spooled until the last row
    // is known.
    w.streaming = stored_order || w.layout.top_down;
    w.stored_row_bytes = size_t{width(w)} * w.layout.pixel_bytes;
    w.packed_row = allocate_array<uint8_t>(w, w.stored_row_bytes);
    w.row_lengths = allocate_array<uint32_t>(w, height(w));
    bool allocated = w.packed_row != nullptr && w.row_lengths != nullptr;
    // Compressed rows need a second buffer, sized for the worst case, since packing can make a row
    // longer.
    if (allocated && compressed(w)) {
        w.packet_row = allocate_array<uint8_t>(w, run_length_bound(width(w), w.layout.pixel_bytes));
        allocated = w.packet_row != nullptr;
    }
    if (allocated && making_stamp) {
        // Rows in stored order come bottom first when the file is bottom-up.
        const bool reversed = stored_order && !w.layout.top_down;
        allocated = stamp_start(w.stamp_maker, w.options.allocator, w.layout,
                                w.image.pixel_depth, width(w), height(w), reversed);
        // The maker decides the stamp's size, so it has to start before the stamp can be
        // allocated.
        w.stamp_width = w.stamp_maker.width;
        w.stamp_height = w.stamp_maker.height;
        w.stamp = allocate_array<uint8_t>(w, size_t{w.stamp_width} * w.stamp_height *
                                                 w.layout.pixel_bytes);
        w.convert_row = allocate_array<uint8_t>(w, size_t{width(w)} * 4);
        allocated = allocated && w.stamp != nullptr && w.convert_row != nullptr;
        w.has_stamp = true;
    }
    // Buffers that were obtained stay in the writer for kvf_writer_close to release. Spoiling
    // stops a retry, which would overwrite those pointers.
    if (!allocated) return writer_spoil(w, KVF_NO_MEMORY, KVF_FIELD_PIXELS);
    const uint64_t bound = w.options.limits.max_image_bytes;
    // The smaller of the caller's limit and the built-in bound is used.
    spool_start(w.spool, bound < memory_spool_bound ? static_cast<size_t>(bound)
                                                    : memory_spool_bound);
    // Where the first row will land, needed later by write_scan_lines; it must add up exactly what
    // write_header puts out.
    w.data_offset = header_bytes + w.id_length + map_bytes(w);
    w.stage = stage_rows;
    return write_header(w);
}

// Takes one row through packing, stamp scaling, reversal and compression, in that order, then to
// the output or the spool. Its length is noted in arrival order for copy_spool and
// write_scan_lines.
KvfStatus put_row(KvfWriter& w, const uint8_t* in, KvfPixelFormat format) {
    uint8_t* row = w.packed_row;
    writer_pack_pixels(w, format, in, width(w), row);
    // The scaler gets the row before it is reversed, so the stamp is kept left to right;
    // write_stamp does its own reversal.
    if (w.stamp_maker.width != 0 && (w.image.flags & KVF_WRITE_STAMP) != 0) {
        stamp_add_row(w.stamp_maker, row, w.convert_row, w.stamp);
    }
    if (w.layout.right_to_left) reverse_pixels(row, width(w), w.layout.pixel_bytes);
    const uint8_t* out = row;
    size_t length = w.stored_row_bytes;
    if (compressed(w)) {
        // Streamed packets go straight into the output's buffer.
        uint8_t* at = nullptr;
        if (w.streaming) {
            // Room is asked for at the worst-case length, as the packed length is known only
            // afterwards. When the sink has no room to lend it leaves at null, and the row takes
            // the ordinary path through packet_row.
            const int error = sink_room(w.sink, run_length_bound(width(w), w.layout.pixel_bytes), at);
            if (error != 0) return write_failed(w, error);
        }
        if (at != nullptr) {
            length = pack_run_length(row, width(w), w.layout.pixel_bytes, at);
            // Only the bytes really packed are claimed; the rest of the room stays with the sink.
            sink_advance(w.sink, length);
            w.row_lengths[w.rows_given++] = static_cast<uint32_t>(length);
            return KVF_OK;
        }
        length = pack_run_length(row, width(w), w.layout.pixel_bytes, w.packet_row);
        out = w.packet_row;
    }
    // Noted before the write: if that fails the writer is spoiled and the count no longer matters.
    w.row_lengths[w.rows_given++] = static_cast<uint32_t>(length);
    if (w.streaming) return put(w, out, length);
    const int error = spool_append(w.spool, w.options.allocator, out, length);
    if (error == ENOMEM) return writer_spoil(w, KVF_NO_MEMORY, KVF_FIELD_OUTPUT);
    if (error != 0) return writer_spoil(w, KVF_WRITE_FAILED, KVF_FIELD_OUTPUT, error);
    return KVF_OK;
}

// The spooled rows, last given first.
KvfStatus copy_spool(KvfWriter& w) {
    // Reuses a row buffer that is big enough for the longest spooled row and is idle now that no
    // more rows arrive.
    uint8_t* buffer = compressed(w) ? w.packet_row : w.packed_row;
    // Walks back from the end of the spool, because compressed rows differ in length. Rows of 10,
    // 12 and 8 bytes make 30: the last is read at 22, the next at 10 and the first at 0.
    uint64_t end = w.spool.size;
    for (uint32_t a = height(w); a-- > 0;) {
        const uint32_t length = w.row_lengths[a];
        end -= length;
        const int error = spool_read(w.spool, end, buffer, length);
        if (error != 0) return writer_spoil(w, KVF_WRITE_FAILED, KVF_FIELD_OUTPUT, error);
        const KvfStatus status = put(w, buffer, length);
        if (status != KVF_OK) return status;
    }
    return KVF_OK;
}

// The stamp's size bytes and rows in stored order.
KvfStatus write_stamp(KvfWriter& w) {
    const uint8_t size[2] = {static_cast<uint8_t>(w.stamp_width),
                             static_cast<uint8_t>(w.stamp_height)};
    KvfStatus status = put(w, size, 2);
    const size_t row_bytes = size_t{w.stamp_width} * w.layout.pixel_bytes;
    // Room for the widest stamp row, 255 pixels of 4 bytes. Rows are copied here so that reversing
    // them leaves the stamp itself intact.
    uint8_t row[255 * 4];
    for (uint32_t s = 0; s < w.stamp_height && status == KVF_OK; ++s) {
        // The stamp is held top row first, so a bottom-up file takes its rows from the end.
        const uint32_t y = w.layout.top_down ? s : w.stamp_height - 1 - s;
        std::memcpy(row, w.stamp + y * row_bytes, row_bytes);
        if (w.layout.right_to_left) reverse_pixels(row, w.stamp_width, w.layout.pixel_bytes);
        status = put(w, row, row_bytes);
    }
    return status;
}

KvfStatus write_scan_lines(KvfWriter& w) {
    // Offsets are rebuilt by adding up row lengths in file order, which for spooled rows is the
    // reverse of arrival. With data at 18 and spooled rows of 10, 12 and 8 bytes, the table reads
    // 18, 26 and 38.
    uint64_t offset = w.data_offset;
    KvfStatus status = KVF_OK;
    for (uint32_t s = 0; s < height(w) && status == KVF_OK; ++s) {
        uint8_t bytes[4];
        ByteOut out{bytes};
        out.longword(static_cast<uint32_t>(offset));
        status = put(w, bytes, 4);
        offset += w.row_lengths[w.streaming ? s : height(w) - 1 - s];
    }
    return status;
}

void text(ByteOut& out, const char* field, size_t size) {
    // Bytes past the zero are written as 0.
    const size_t length = strnlen(field, size);
    out.bytes(field, length);
    std::memset(out.at, 0, size - length);
    out.at += size - length;
}

KvfStatus write_extension(KvfWriter& w, uint32_t color_correction, uint32_t stamp,
                          uint32_t scan_lines) {
    // With no extension given the area is still written, all zero but for its size, the offsets
    // and the alpha attribute.
    KvfExtensionArea e = w.has_extension ? w.extension : KvfExtensionArea{};
    // The numeric parts take 48 bytes, so the text fields must add up to 447 for the area to be
    // filled exactly. A changed text size has to be matched in extension_bytes.
    uint8_t bytes[extension_bytes];
    ByteOut out{bytes};
    out.word(extension_bytes);
    text(out, e.author_name, KVF_SHORT_TEXT);
    for (auto& line : e.author_comments) text(out, line, KVF_LONG_TEXT);
    for (uint32_t v : {e.save_month, e.save_day, e.save_year, e.save_hour, e.save_minute,
                       e.save_second}) {
        out.word(v);
    }
    text(out, e.job_name, KVF_SHORT_TEXT);
    for (uint32_t v : {e.job_hours, e.job_minutes, e.job_seconds}) out.word(v);
    text(out, e.software_id, KVF_SHORT_TEXT);
    out.word(e.software_version);
    out.byte(static_cast<uint8_t>(e.software_version_letter));
    out.longword(e.key_color);
    for (uint32_t v : {e.aspect_numerator, e.aspect_denominator, e.gamma_numerator,
                       e.gamma_denominator}) {
        out.word(v);
    }
    // An offset of 0 tells a reader that the part is absent; it cannot be a real one, as the
    // header occupies the start of the file.
    out.longword(color_correction);
    out.longword(stamp);
    out.longword(scan_lines);
    out.byte(alpha_attribute_of(w));
    return put(w, bytes, sizeof bytes);
}

// Everything after the image data of an extended file.
KvfStatus write_trailer(KvfWriter& w) {
    // Bytes still waiting in the sink's buffer count as well, or each offset recorded below would
    // be too small.
    uint64_t offset = w.sink.written + w.sink.used;
    KvfStatus status = KVF_OK;
    uint32_t stamp_offset = 0, color_correction_offset = 0, scan_line_offset = 0;
    uint32_t developer_offset = 0;
    if (w.has_stamp) {
        stamp_offset = static_cast<uint32_t>(offset);
        status = write_stamp(w);
        // The running offset is advanced by computed sizes and not read back from the sink, so
        // each step must add exactly what it wrote.
        offset += stamp_bytes(w);
    }
    if (status == KVF_OK && w.has_color_correction) {
        color_correction_offset = static_cast<uint32_t>(offset);
        uint8_t bytes[color_correction_bytes];
        ByteOut out{bytes};
        for (uint16_t v : w.color_correction) out.word(v);
        status = put(w, bytes, sizeof bytes);
        offset += color_correction_bytes;
    }
    if (status == KVF_OK && (w.image.flags & KVF_WRITE_SCAN_LINE_TABLE) != 0) {
        scan_line_offset = static_cast<uint32_t>(offset);
        status = write_scan_lines(w);
        offset += uint64_t{height(w)} * 4;
    }
    // The data blocks come first and the directory after them. This start lets the second loop
    // work out again where each block went.
    const uint64_t developer_data = offset;
    for (uint32_t i = 0; i < w.developer_count && status == KVF_OK; ++i) {
        status = put(w, w.developer[i].bytes, w.developer[i].size);
        offset += w.developer[i].size;
    }
    if (status == KVF_OK && w.developer_count != 0) {
        developer_offset = static_cast<uint32_t>(offset);
        uint8_t count[2];
        ByteOut out{count};
        out.word(w.developer_count);
        status = put(w, count, 2);
        uint64_t at = developer_data;
        for (uint32_t i = 0; i < w.developer_count && status == KVF_OK; ++i) {
            uint8_t bytes[developer_entry_bytes];
            ByteOut entry{bytes};
            entry.word(w.developer[i].tag);
            // Entries follow the order they were added in. With blocks of 5 and 7 bytes starting
            // at 100, the directory holds offsets 100 and 105.
            entry.longword(static_cast<uint32_t>(at));
            entry.longword(w.developer[i].size);
            status = put(w, bytes, sizeof bytes);
            at += w.developer[i].size;
        }
        offset += 2 + developer_entry_bytes * w.developer_count;
    }
    const uint32_t extension_offset = static_cast<uint32_t>(offset);
    if (status == KVF_OK) {
        status = write_extension(w, color_correction_offset, stamp_offset, scan_line_offset);
    }
    if (status != KVF_OK) return status;
    // The footer goes last and points back to the extension area and the developer directory; the
    // directory's offset is 0 when there are no entries.
    uint8_t footer[footer_bytes];
    ByteOut out{footer};
    out.longword(extension_offset);
    out.longword(developer_offset);
    out.bytes(footer_signature, sizeof footer_signature);
    return put(w, footer, sizeof footer);
}

} // namespace

// Rows may come in batches of whatever size. Arguments are checked for the whole batch before a
// row is taken, so a refused call consumes nothing. A first call with 0 rows and an accepted
// format still runs begin_rows, which closes the records and writes the header.
KvfStatus kvf_writer_write_rows(KvfWriter* writer, KvfPixelFormat format, const void* pixels,
                                size_t length, uint32_t rows) {
    if (writer == nullptr) return KVF_INVALID_ARGUMENT;
    KvfWriter& w = *writer;
    if (w.stage == stage_spoiled) return static_cast<KvfStatus>(w.failure.status);
    if (w.stage != stage_image && w.stage != stage_rows) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_ORDER);
    }
    if (w.stage == stage_image) {
        // The layout is known now: the formats the image takes follow.
        const PictureFields fields{static_cast<uint8_t>(w.image.image_type),
                                   static_cast<uint8_t>(w.image.pixel_depth), 24, 0, 0};
        pixel_layout(fields, w.layout);
    }
    // Depends on the layout, which is why it was filled in above before begin_rows has run.
    const unsigned in_bytes = writer_input_bytes(w, format);
    // The zero test comes first because it guards the division. Dividing the length avoids
    // overflowing a product: at 300 bytes a row, 1000 bytes hold 3 rows and a request for 4 is
    // refused.
    if (in_bytes == 0 || (pixels == nullptr && rows != 0) || rows > height(w) - w.rows_given ||
        length / (size_t{width(w)} * in_bytes) < rows) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_PIXELS);
    }
    if (w.stage == stage_image) {
        const KvfStatus status = begin_rows(w);
        if (status != KVF_OK) return status;
    }
    const uint8_t* in = static_cast<const uint8_t*>(pixels);
    const size_t row_bytes = size_t{width(w)} * in_bytes;
    for (uint32_t r = 0; r < rows; ++r) {
        const KvfStatus status = put_row(w, in + r * row_bytes, format);
        // A row that fails has spoiled the writer, so the remaining rows of the batch are dropped.
        if (status != KVF_OK) return status;
    }
    return KVF_OK;
}

KvfStatus kvf_writer_finish(KvfWriter* writer) {
    if (writer == nullptr) return KVF_INVALID_ARGUMENT;
    KvfWriter& w = *writer;
    if (w.stage == stage_spoiled) return static_cast<KvfStatus>(w.failure.status);
    if (w.stage != stage_rows) return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_ORDER);
    // Too few rows is not fatal: the stage stays stage_rows, and the caller can give the missing
    // ones and finish again.
    if (w.rows_given != height(w)) return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_PIXELS);
    // Every row is in: the stamp is whole and its scaler done with.
    stamp_end(w.stamp_maker);
    // Spooled image data must be out before the trailer, whose offsets start from the sink's
    // position.
    KvfStatus status = w.streaming ? KVF_OK : copy_spool(w);
    if (status == KVF_OK && extended(w)) status = write_trailer(w);
    // The writer has already been spoiled by whichever write failed, so nothing more is recorded.
    if (status != KVF_OK) return status;
    // The file counts as finished only once the commit succeeds; a failure here spoils the writer
    // like any failed write.
    const int error = sink_commit(w.sink);
    if (error != 0) return write_failed(w, error);
    w.stage = stage_finished;
    return KVF_OK;
}
