// The colour-correction and scan-line tables, read on their first request
// under max_table_bytes and kept by the reader.
#include "reader/reading.h"
#include "reader/reader.h"

namespace {

// Loads `count` entries at `offset` into a block of the reader's; the
// outcome is kept so that a second request gives the same.
template <typename Entry>
KvfStatus load_table(KvfReader& reader, uint32_t offset, size_t count, Entry*& table, bool& loaded,
                     KvfStatus& status) {
    // A table cut short by the end of the file also counts as loaded, so a repeat returns the
    // stored KVF_PAST_END without reading again or calling reader_fail. Absent and failed requests
    // leave `loaded` false and go through the checks again.
    if (loaded) return status;
    if (!reader.opened) return reader_fail(reader, KVF_INVALID_ARGUMENT, 0);
    if (!reader.has_extension || offset == 0) return KVF_ABSENT;
    // Widened to 64 bits before multiplying. The largest scan-line table is 65535 x 4 = 262140
    // bytes, the colour table 256 x 4 x 2 = 2048.
    const uint64_t bytes = uint64_t{count} * sizeof(Entry);
    // Refused before anything is allocated.
    if (bytes > reader.options.limits.max_table_bytes) {
        return reader_fail(reader, KVF_LIMIT_EXCEEDED, offset);
    }
    Entry* block = static_cast<Entry*>(reader_allocate(reader, static_cast<size_t>(bytes)));
    if (block == nullptr) return reader_fail(reader, KVF_NO_MEMORY, offset);
    const ReadResult read = read_table(reader.source, offset, block, count);
    if (read.status != KVF_OK && read.status != KVF_PAST_END) {
        // `table` is assigned only after this check, so a failed read gives the block back and
        // leaves `table` as it was.
        reader_release(reader, block);
        return reader_fail(reader, read.status, read.offset, read.system_error);
    }
    table = block;
    loaded = true;
    status = read.status;
    // A cut-off table is reported as a failure yet stays loaded, its missing entries 0.
    if (status != KVF_OK) reader_fail(reader, status, offset);
    return status;
}

} // namespace

KvfStatus kvf_color_correction_table(KvfReader* reader, const uint16_t** entries) {
    if (entries != nullptr) *entries = nullptr;
    if (reader == nullptr || entries == nullptr) {
        return reader != nullptr ? reader_fail(*reader, KVF_INVALID_ARGUMENT, 0)
                                 : KVF_INVALID_ARGUMENT;
    }
    const KvfStatus status = load_table(
        *reader, reader->extension.color_correction_offset, size_t{color_entries} * 4,
        reader->color_correction, reader->color_correction_loaded, reader->color_correction_status);
    *entries = reader->color_correction;
    return status;
}

KvfStatus kvf_scan_line_table(KvfReader* reader, const uint32_t** offsets, size_t* count) {
    // Outputs are cleared before the arguments are checked, so a call refused for one null pointer
    // still zeroes the other output.
    if (offsets != nullptr) *offsets = nullptr;
    if (count != nullptr) *count = 0;
    if (reader == nullptr || offsets == nullptr || count == nullptr) {
        return reader != nullptr ? reader_fail(*reader, KVF_INVALID_ARGUMENT, 0)
                                 : KVF_INVALID_ARGUMENT;
    }
    const KvfStatus status =
        load_table(*reader, reader->extension.scan_line_offset, reader->header.height,
                   reader->scan_lines, reader->scan_lines_loaded, reader->scan_lines_status);
    *offsets = reader->scan_lines;
    // Decided by the pointer, not the status: a table read with KVF_PAST_END still gets its full
    // count.
    if (reader->scan_lines != nullptr) *count = reader->header.height;
    return status;
}
