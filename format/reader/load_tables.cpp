#include <cstdlib>

#include "reader/reading.h"
#include "reader/bytes.h"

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
        decode(raw + i * sizeof(Entry), value);
        table[i] = value;
    }
    return result;
}

// Allocates `count` entries (through the source's allocator) at `offset`
// into `table`.
template <typename Entry>
ReadResult load_table(const FileSource& source, uint32_t offset, size_t count, Entry*& table) {
    std::free(table);
    table = nullptr;
    if (offset == 0) return {KVF_ABSENT, 0, 0};

    Entry* block = static_cast<Entry*>(source_allocate(source, count * sizeof(Entry)));
    if (block == nullptr) return {KVF_NO_MEMORY, offset, 0};
    const ReadResult result = read_entries(source, offset, block, count);
    if (result.status != KVF_OK && result.status != KVF_PAST_END) {
        std::free(block);
        return result;
    }
    table = block;
    return result;
}

} // namespace

ReadResult read_table(const FileSource& source, uint64_t offset, uint16_t* table, size_t count) {
    return read_entries(source, offset, table, count);
}

ReadResult read_table(const FileSource& source, uint64_t offset, uint32_t* table, size_t count) {
    return read_entries(source, offset, table, count);
}

ReadResult load_color_correction(const FileSource& source, FileInfo& info) {
    ExtensionInfo& extension = info.extension;
    return load_table(source, extension.color_correction_offset, color_correction_words,
                      extension.color_correction_table);
}

ReadResult load_scan_lines(const FileSource& source, FileInfo& info) {
    ExtensionInfo& extension = info.extension;
    // One entry per image row: at most 65535 entries, so no overflow.
    return load_table(source, extension.scan_line_offset, info.header.height,
                      extension.scan_line_table);
}

void free_tables(FileInfo& info) {
    ExtensionInfo& extension = info.extension;
    std::free(extension.scan_line_table);
    extension.scan_line_table = nullptr;
    std::free(extension.color_correction_table);
    extension.color_correction_table = nullptr;
}
