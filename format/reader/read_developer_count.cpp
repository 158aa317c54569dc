#include "reader/reading.h"
#include "reader/bytes.h"

ReadResult read_developer_count(const FileSource& source, const FileInfo& info,
                                   uint16_t& entries) {
    entries = 0;
    const uint32_t offset = info.footer.developer_offset;
    if (offset == 0) return {KVF_ABSENT, 0, 0};
    uint8_t bytes[2];
    const ReadResult result = read_at(source, offset, bytes, sizeof bytes);
    if (result.status == KVF_OK || result.status == KVF_PAST_END) entries = get_word(bytes);
    return result;
}
