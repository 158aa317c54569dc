#include <cstdio>

#include "reader/reading.h"
#include "kvf_reading.h"

namespace {

const char footer_seek_error_text[] = "Error seeking to end of file for possible extension data";

} // namespace

int probe_kvf_footer(const FileSource& file, FileInfo& info, ReadResult* failure) {
    bool extended = false;
    const ReadResult result = probe_footer(file, info, extended);
    note_read_failure(failure, result);
    // Only a file shorter than the footer fails the seek; the size is 64-bit,
    // so any longer file has its footer read.
    if (result.status == KVF_PAST_END && file.size < footer_bytes) {
        std::printf("%s\n", footer_seek_error_text);
        return -1;
    }
    return extended ? 1 : 0;
}
