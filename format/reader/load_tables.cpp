#include <cstdlib>

#include "reader/reading.h"
#include "reader/bytes.h"

namespace {

constexpr size_t color_correction_words = kvf_color_entries * 4;

inline void decode(const uint8_t* at, uint16_t& value) { value = kvf_get_word(at); }
inline void decode(const uint8_t* at, uint32_t& value) { value = kvf_get_long(at); }

// The file bytes are read into the table itself and widened in place:
// entry i's bytes start at i * sizeof(Entry), where its value goes, so each
// entry is read before it is written.
template <typename Entry>
KvfResult read_entries(const KvfSource& source, uint64_t offset, Entry* table, size_t count) {
    const KvfResult result = kvf_read_at(source, offset, table, count * sizeof(Entry));
    if (result.status != kvf_ok && result.status != kvf_past_end) return result;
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
KvfResult load_table(const KvfSource& source, uint32_t offset, size_t count, Entry*& table) {
    std::free(table);
    table = nullptr;
    if (offset == 0) return {kvf_absent, 0, 0};

    Entry* block = static_cast<Entry*>(kvf_allocate(source, count * sizeof(Entry)));
    if (block == nullptr) return {kvf_no_memory, offset, 0};
    const KvfResult result = read_entries(source, offset, block, count);
    if (result.status != kvf_ok && result.status != kvf_past_end) {
        std::free(block);
        return result;
    }
    table = block;
    return result;
}

} // namespace

KvfResult kvf_read_table(const KvfSource& source, uint64_t offset, uint16_t* table, size_t count) {
    return read_entries(source, offset, table, count);
}

KvfResult kvf_read_table(const KvfSource& source, uint64_t offset, uint32_t* table, size_t count) {
    return read_entries(source, offset, table, count);
}

KvfResult kvf_load_color_correction_table(const KvfSource& source, KvfFileInfo& info) {
    KvfExtension& extension = info.extension;
    return load_table(source, extension.color_correction_offset, color_correction_words,
                      extension.color_correction_table);
}

KvfResult kvf_load_scan_line_table(const KvfSource& source, KvfFileInfo& info) {
    KvfExtension& extension = info.extension;
    // One entry per image row: at most 65535 entries, so no overflow.
    return load_table(source, extension.scan_line_offset, info.header.height,
                      extension.scan_line_table);
}

void kvf_free_tables(KvfFileInfo& info) {
    KvfExtension& extension = info.extension;
    std::free(extension.scan_line_table);
    extension.scan_line_table = nullptr;
    std::free(extension.color_correction_table);
    extension.color_correction_table = nullptr;
}
