// kvf_read_bytes: the file's own bytes, read through the reader's source.
#include <kvf/kvf.h>

#include "reader/reader.h"

KvfStatus kvf_read_bytes(KvfReader* reader, uint64_t offset, void* bytes, size_t length,
                         size_t* got) {
    if (got != nullptr) *got = 0;
    if (reader == nullptr) return KVF_INVALID_ARGUMENT;
    if (!reader->opened || got == nullptr || (bytes == nullptr && length != 0)) {
        return reader_fail(*reader, KVF_INVALID_ARGUMENT, 0);
    }
    const uint64_t size = reader->source.size;
    if (offset >= size || length == 0) return KVF_OK;
    const uint64_t left = size - offset;
    const size_t count = left < length ? static_cast<size_t>(left) : length;
    const ReadResult read = read_at(reader->source, offset, bytes, count);
    if (read.status == KVF_READ_FAILED) {
        return reader_fail(*reader, KVF_READ_FAILED, offset, read.system_error);
    }
    // Inside the size taken at open, a short read means the file shrank.
    if (read.status == KVF_PAST_END) return reader_fail(*reader, KVF_FILE_CHANGED, offset);
    if (read.status != KVF_OK) return reader_fail(*reader, KVF_INVALID_ARGUMENT, offset);
    *got = count;
    return KVF_OK;
}
