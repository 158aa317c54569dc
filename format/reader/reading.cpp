// Reading the records of a file from a source: the header and image ID,
// the footer, the extension area and the stamp size, the tables and the
// developer directory's entry count.
#include <cstdlib>
#include <cstring>

#include "reader/reading.h"
#include "reader/bytes.h"

// The cursor takes the 18 bytes in file order, so adding, dropping or moving a call shifts the
// fields after it: width comes from bytes 12-13, height from 14-15, pixel_depth from 16. This has
// to run before read_image_id and load_scan_lines, which use id_length and height.
ReadResult read_header(const FileSource& source, FileInfo& info) {
    uint8_t bytes[header_bytes];
    const ReadResult result = read_at(source, 0, bytes, sizeof bytes);
    // Past the end the buffer is already padded with zeros, so a 14-byte file still gives its
    // width, with height, depth and descriptor 0.
    if (result.status != KVF_OK && result.status != KVF_PAST_END) return result;
    ByteCursor in{bytes};
    KvfHeader& header = info.header;
    header.id_length = in.byte();
    header.color_map_type = in.byte();
    header.image_type = in.byte();
    header.color_map_origin = in.word();
    header.color_map_length = in.word();
    header.color_map_entry_size = in.byte();
    header.x_origin = in.word();
    header.y_origin = in.word();
    header.width = in.word();
    header.height = in.word();
    header.pixel_depth = in.byte();
    header.image_descriptor = in.byte();
    return result;
}

ReadResult read_image_id(const FileSource& source, FileInfo& info) {
    // Cleared in full because the ID takes at most 255 of the 256 bytes: nothing of an earlier,
    // longer ID remains behind a shorter one.
    std::memset(info.image_id, 0, sizeof info.image_id);
    const uint8_t length = info.header.id_length;
    if (length == 0) return {KVF_ABSENT, header_bytes, 0};
    return read_at(source, header_bytes, info.image_id, length);
}

namespace {

constexpr size_t signature_chars = 17;
const char extended_signature[] = "QUINTOVARE-XFILE.";

// The signature is read as a text line: at most 17 bytes, ending early
// after a newline byte, then a terminating zero.  The footer's last byte is
// never looked at.
void copy_signature(const uint8_t* bytes, char* signature) {
    size_t count = 0;
    while (count < signature_chars) {
        const char c = static_cast<char>(bytes[count]);
        signature[count++] = c;
        if (c == '\n') break;
    }
    signature[count] = '\0';
}

} // namespace

ReadResult probe_footer(const FileSource& source, FileInfo& info, bool& extended) {
    extended = false;
    KvfFooter& footer = info.footer;
    footer = KvfFooter{};
    // Tested before the subtraction below, which is unsigned: a 20-byte file would wrap to a huge
    // offset.
    if (source.size < footer_bytes) return {KVF_PAST_END, 0, 0};

    const uint64_t at = source.size - footer_bytes;
    uint8_t bytes[footer_bytes];
    const ReadResult result = read_at(source, at, bytes, sizeof bytes);
    // Unlike in read_header, KVF_PAST_END ends the call too. It can occur here when the file has
    // shrunk since its size was taken.
    if (result.status != KVF_OK) return result;

    ByteCursor in{bytes};
    footer.extension_offset = in.longword();
    footer.developer_offset = in.longword();
    // The two offsets used 8 bytes, so `in.at` is at byte 8 of the footer and at most bytes 8 to
    // 24 are copied; the destination needs room for 18 chars.
    copy_signature(in.at, footer.signature);
    // The match is exact, so a newline or zero byte among the 17 characters makes the file a plain
    // one.
    if (std::strcmp(footer.signature, extended_signature) != 0) {
        // A plain file: the whole footer is disregarded.
        footer.extension_offset = 0;
        // Zero offsets are what make read_extension and read_developer_count answer KVF_ABSENT for
        // a plain file. The copied signature stays in the footer.
        footer.developer_offset = 0;
        return result;
    }
    extended = true;
    return result;
}

namespace {

// The 495 bytes of the area, always in the version 2.0 layout whatever
// `extension_size` says.
void parse_extension(const uint8_t* bytes, ExtensionInfo& extension) {
    // The numeric fields take 48 of the 495 bytes, which leaves 447 for the texts. The offsets
    // near the end come out right only if each text before them consumes its exact width in the
    // file.
    ByteCursor in{bytes};
    extension.extension_size = in.word();
    in.text(extension.author_name, KVF_SHORT_TEXT);
    for (int line = 0; line < KVF_COMMENT_LINES; ++line) {
        in.text(extension.author_comments[line], KVF_LONG_TEXT);
    }
    extension.save_month = in.word();
    extension.save_day = in.word();
    extension.save_year = in.word();
    extension.save_hour = in.word();
    extension.save_minute = in.word();
    extension.save_second = in.word();
    in.text(extension.job_name, KVF_SHORT_TEXT);
    extension.job_hours = in.word();
    extension.job_minutes = in.word();
    extension.job_seconds = in.word();
    in.text(extension.software_id, KVF_SHORT_TEXT);
    extension.software_version = in.word();
    extension.software_version_letter = static_cast<char>(in.byte());
    extension.key_color = in.longword();
    extension.aspect_numerator = in.word();
    extension.aspect_denominator = in.word();
    extension.gamma_numerator = in.word();
    extension.gamma_denominator = in.word();
    extension.color_correction_offset = in.longword();
    extension.postage_stamp_offset = in.longword();
    extension.scan_line_offset = in.longword();
    extension.alpha_attribute = in.byte();
}

} // namespace

ReadResult read_extension(const FileSource& source, FileInfo& info) {
    const uint32_t offset = info.footer.extension_offset;
    if (offset == 0) return {KVF_ABSENT, 0, 0};
    uint8_t bytes[extension_bytes];
    const ReadResult result = read_at(source, offset, bytes, sizeof bytes);
    // A short area is parsed with its missing tail as 0, so an offset that was cut off entirely
    // reads as absent in the calls that follow.
    if (result.status == KVF_OK || result.status == KVF_PAST_END) {
        parse_extension(bytes, info.extension);
    }
    return result;
}

ReadResult read_stamp_size(const FileSource& source, FileInfo& info) {
    ExtensionInfo& extension = info.extension;
    const uint32_t offset = extension.postage_stamp_offset;
    // The offset comes from read_extension, which has to run first. When it is 0 the stamp sizes
    // keep what they held.
    if (offset == 0) return {KVF_ABSENT, 0, 0};
    uint8_t bytes[2];
    const ReadResult result = read_at(source, offset, bytes, sizeof bytes);
    if (result.status == KVF_OK || result.status == KVF_PAST_END) {
        extension.stamp_width = bytes[0];
        extension.stamp_height = bytes[1];
    }
    return result;
}

namespace {

constexpr size_t color_correction_words = color_entries * 4;

inline void decode(const uint8_t* at, uint16_t& value) { value = get_word(at); }
inline void decode(const uint8_t* at, uint32_t& value) { value = get_long(at); }

// The file bytes are read into the table itself and widened in place:
// entry i's bytes start at i * sizeof(Entry), where its value goes, so each
// entry is read before it is written.
template <typename Entry>
ReadResult read_entries(const FileSource& source, uint64_t offset, Entry* table, size_t count) {
    const ReadResult result = read_at(source, offset, table, count * sizeof(Entry));
    if (result.status != KVF_OK && result.status != KVF_PAST_END) return result;
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(table);
    for (size_t i = 0; i < count; ++i) {
        Entry value;
        // The bytes 34 12 (hex) become the 16-bit value 0x1234; if the file ends after the 34, the
        // padding makes it 0x0034.
        decode(raw + i * sizeof(Entry), value);
        table[i] = value;
    }
    return result;
}

// Allocates `count` entries (through the source's allocator, which the
// extension then keeps for the tables) at `offset` into `table`.
template <typename Entry>
ReadResult load_table(const FileSource& source, uint32_t offset, size_t count, Entry*& table,
                      ExtensionInfo& extension) {
    // The old block goes back before `table_allocator` is overwritten below, since it belongs to
    // the allocator recorded there. On entry the pointer must be null or a loaded table.
    release_block(extension.table_allocator, table);
    table = nullptr;
    if (offset == 0) return {KVF_ABSENT, 0, 0};

    extension.table_allocator = source.allocator;
    Entry* block = static_cast<Entry*>(allocate_block(source.allocator, count * sizeof(Entry)));
    if (block == nullptr) return {KVF_NO_MEMORY, offset, 0};
    const ReadResult result = read_entries(source, offset, block, count);
    if (result.status != KVF_OK && result.status != KVF_PAST_END) {
        release_block(source.allocator, block);
        return result;
    }
    table = block;
    return result;
}

} // namespace

// These overloads let callers outside this file reach the template; the load_table of
// reader_tables.cpp selects one by its entry type and passes a block it allocated itself.
ReadResult read_table(const FileSource& source, uint64_t offset, uint16_t* table, size_t count) {
    return read_entries(source, offset, table, count);
}

ReadResult read_table(const FileSource& source, uint64_t offset, uint32_t* table, size_t count) {
    return read_entries(source, offset, table, count);
}

ReadResult load_color_correction(const FileSource& source, FileInfo& info) {
    ExtensionInfo& extension = info.extension;
    return load_table(source, extension.color_correction_offset, color_correction_words,
                      extension.color_correction_table, extension);
}

// The count is the height set by read_header. A height of 0 still yields a block, because
// allocate_block asks for at least one byte.
ReadResult load_scan_lines(const FileSource& source, FileInfo& info) {
    ExtensionInfo& extension = info.extension;
    // One entry per image row: at most 65535 entries, so no overflow.
    return load_table(source, extension.scan_line_offset, info.header.height,
                      extension.scan_line_table, extension);
}

void free_tables(FileInfo& info) {
    ExtensionInfo& extension = info.extension;
    release_block(extension.table_allocator, extension.scan_line_table);
    // With the pointer null, a second call has nothing to release.
    extension.scan_line_table = nullptr;
    release_block(extension.table_allocator, extension.color_correction_table);
    extension.color_correction_table = nullptr;
}

ReadResult read_developer_count(const FileSource& source, const FileInfo& info, uint16_t& entries) {
    entries = 0;
    const uint32_t offset = info.footer.developer_offset;
    if (offset == 0) return {KVF_ABSENT, 0, 0};
    uint8_t bytes[2];
    const ReadResult result = read_at(source, offset, bytes, sizeof bytes);
    // After a failed read `entries` keeps the 0 set above; a count cut off by the end of the file
    // has its missing bytes as 0.
    if (result.status == KVF_OK || result.status == KVF_PAST_END) entries = get_word(bytes);
    return result;
}
