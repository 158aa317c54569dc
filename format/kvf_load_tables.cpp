#include <cstdlib>

#include "kvf/reading.h"
#include "kvf_bytes.h"

namespace {

constexpr size_t color_correction_words = kvf_color_entries * 4;

inline void decode(const uint8_t* at, uint16_t& value) { value = kvf_get_word(at); }
inline void decode(const uint8_t* at, uint32_t& value) { value = kvf_get_long(at); }

// Allocates `count` entries of `entry_bytes` each and reads them from
// `offset` as little-endian values; the block goes into `table`.  The file
// bytes are read into the block itself and widened in place, last entry
// first, so no second buffer is needed.
template <typename Entry>
KvfResult load_table(const KvfSource& source, uint32_t offset, size_t count, Entry*& table) {
    std::free(table);
    table = nullptr;
    if (offset == 0) return {kvf_absent, 0, 0};

    const size_t bytes = count * sizeof(Entry);
    Entry* block = static_cast<Entry*>(kvf_allocate(source, bytes));
    if (block == nullptr) return {kvf_no_memory, offset, 0};
    const KvfResult result = kvf_read_at(source, offset, block, bytes);
    if (result.status != kvf_ok && result.status != kvf_past_end) {
        std::free(block);
        return result;
    }
    // The entries lie in the block as the file's bytes: turn each into its
    // value.  Entry i's bytes start at i * sizeof(Entry), where its value
    // goes, so each entry is read before it is written.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(block);
    for (size_t i = 0; i < count; ++i) {
        Entry value;
        decode(raw + i * sizeof(Entry), value);
        block[i] = value;
    }
    table = block;
    return result;
}

} // namespace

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
