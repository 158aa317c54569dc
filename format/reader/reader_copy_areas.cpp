// What a faithful copy of a file needs besides its pixels: the colour map
// in any pixel format (its stored bytes too) and the developer directory's
// entries with their bytes.  Each read through the reader's source,
// checked against the file's size first.
#include "decode/pixel_rows.h"
#include "reader/reading.h"
#include "reader/bytes.h"
#include "reader/reader.h"

namespace {

// A tag of 2 bytes, an offset of 4 and a size of 4.
constexpr uint64_t developer_entry_bytes = 10;

// Turns whatever status a read ended with into KVF_READ_FAILED, keeping its offset and errno.
// Callers check area_fits first, so an area outside the file has already been reported as
// KVF_PAST_END.
KvfStatus read_failed(KvfReader& reader, const ReadResult& read) {
    return reader_fail(reader, KVF_READ_FAILED, read.offset, read.system_error);
}

} // namespace

KvfStatus kvf_decode_color_map(KvfReader* reader, KvfPixelFormat format, void* entries,
                               size_t length) {
    if (reader == nullptr) return KVF_INVALID_ARGUMENT;
    KvfReader& r = *reader;
    const bool format_known = format == KVF_PIXELS_GREY || format == KVF_PIXELS_RGB ||
                              format == KVF_PIXELS_RGBA || format == KVF_PIXELS_STORED;
    if (!r.opened || entries == nullptr || !format_known) {
        return reader_fail(r, KVF_INVALID_ARGUMENT, 0);
    }
    if (!r.has_header) return reader_fail(r, KVF_PAST_END, 0);
    const KvfHeader& h = r.header;
    // Having no map is an ordinary answer, so it is returned without recording a failure.
    if (h.color_map_length == 0) return KVF_ABSENT;
    const uint8_t alpha_attribute = r.has_extension ? r.extension.alpha_attribute : 0;
    // The layout of an 8-bit colour-mapped picture with this map gives the
    // entries' kind and whether their alpha is kept.
    const PictureFields fields{1, 8, h.color_map_entry_size, h.image_descriptor, alpha_attribute};
    PixelLayout layout;
    if (pixel_layout(fields, layout) != layout_ok) return reader_fail(r, KVF_UNSUPPORTED, 0);
    // The map lies directly behind the header and the image ID.
    const uint64_t offset = header_bytes + uint64_t{h.id_length};
    // Widened before multiplying: 256 entries of 3 bytes make 768.
    const size_t stored = size_t{h.color_map_length} * layout.entry_bytes;
    // For the converted formats the enum value itself serves as the bytes per entry, so those
    // constants must keep matching their pixel sizes.
    const unsigned out_bytes =
        format == KVF_PIXELS_STORED ? layout.entry_bytes : static_cast<unsigned>(format);
    if (length < size_t{h.color_map_length} * out_bytes) {
        return reader_fail(r, KVF_INVALID_ARGUMENT, 0);
    }
    // The limit applies to the bytes as stored, even for KVF_PIXELS_STORED, which needs no block
    // of its own.
    if (stored > r.options.limits.max_table_bytes) {
        return reader_fail(r, KVF_LIMIT_EXCEEDED, offset);
    }
    if (!area_fits(r.source, offset, stored)) return reader_fail(r, KVF_PAST_END, offset);
    // Stored entries need no conversion and go straight into the caller's buffer.
    if (format == KVF_PIXELS_STORED) {
        const ReadResult read = read_at(r.source, offset, entries, stored);
        return read.status == KVF_OK ? KVF_OK : read_failed(r, read);
    }
    uint8_t* block = static_cast<uint8_t*>(reader_allocate(r, stored));
    if (block == nullptr) return reader_fail(r, KVF_NO_MEMORY, offset);
    const ReadResult read = read_at(r.source, offset, block, stored);
    if (read.status == KVF_OK) {
        convert_palette(layout, block, h.color_map_length, out_bytes,
                        static_cast<uint8_t*>(entries));
    }
    // Released before the read's status is returned, so success and failure both free it.
    reader_release(r, block);
    return read.status == KVF_OK ? KVF_OK : read_failed(r, read);
}

KvfStatus kvf_developer_entry(KvfReader* reader, size_t index, KvfDeveloperEntry* entry) {
    if (reader == nullptr) return KVF_INVALID_ARGUMENT;
    KvfReader& r = *reader;
    if (!r.opened || entry == nullptr) return reader_fail(r, KVF_INVALID_ARGUMENT, 0);
    *entry = KvfDeveloperEntry{};
    // An absent directory is an ordinary answer; a count that could not be read is recorded as a
    // failure at the directory's offset.
    if (r.developer_status != KVF_OK) {
        return r.developer_status == KVF_ABSENT
                   ? KVF_ABSENT
                   : reader_fail(r, r.developer_status, r.footer.developer_offset);
    }
    if (index >= r.developer_entries) return KVF_ABSENT;
    // The entries follow the two-byte count: with the directory at 1000, entry 3 starts at 1000 +
    // 2 + 30 = 1032. The sum is 64-bit, so an offset near the 32-bit limit does not wrap.
    const uint64_t at = uint64_t{r.footer.developer_offset} + 2 + developer_entry_bytes * index;
    if (!area_fits(r.source, at, developer_entry_bytes)) {
        return reader_fail(r, KVF_PAST_END, at);
    }
    uint8_t bytes[developer_entry_bytes];
    const ReadResult read = read_at(r.source, at, bytes, sizeof bytes);
    if (read.status != KVF_OK) return read_failed(r, read);
    ByteCursor in{bytes};
    entry->tag = in.word();
    entry->offset = in.longword();
    entry->size = in.longword();
    // An entry whose bytes lie outside the file is still returned with KVF_OK; only its own status
    // says so, which lets a caller list it.
    entry->status = area_fits(r.source, entry->offset, entry->size) ? KVF_OK : KVF_PAST_END;
    return KVF_OK;
}

KvfStatus kvf_developer_bytes(KvfReader* reader, size_t index, void* bytes, size_t length) {
    if (reader == nullptr) return KVF_INVALID_ARGUMENT;
    KvfDeveloperEntry entry;
    // The entry is read from the file again on each call, and its failures are already recorded
    // there.
    const KvfStatus status = kvf_developer_entry(reader, index, &entry);
    if (status != KVF_OK) return status;
    KvfReader& r = *reader;
    if (entry.status != KVF_OK) return reader_fail(r, KVF_PAST_END, entry.offset);
    // `bytes` may be null only for an empty entry. A larger buffer is accepted, and just
    // entry.size bytes of it are written.
    if ((bytes == nullptr && entry.size != 0) || length < entry.size) {
        return reader_fail(r, KVF_INVALID_ARGUMENT, 0);
    }
    if (entry.size == 0) return KVF_OK;
    const ReadResult read = read_at(r.source, entry.offset, bytes, entry.size);
    return read.status == KVF_OK ? KVF_OK : read_failed(r, read);
}
