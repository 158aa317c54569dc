/*
 * Reads the two-byte entry count that opens the developer directory, at the offset taken from the
 * footer; offset 0 means there is no directory.
 */
#include "reader/reading.h"
#include "reader/bytes.h"

KvfResult kvf_read_developer_count(const KvfSource& source, const KvfFileInfo& info,
                                   uint16_t& entries) {
    entries = 0;
    const uint32_t offset = info.footer.developer_offset;
    if (offset == 0) return {kvf_absent, 0, 0};
    uint8_t bytes[2];
    const KvfResult result = kvf_read_at(source, offset, bytes, sizeof bytes);
    if (result.status == kvf_ok || result.status == kvf_past_end) entries = kvf_get_word(bytes);
    return result;
}
