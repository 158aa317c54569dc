#include <cstdio>

#include "reader/reading.h"
#include "kvf_reading.h"

namespace {

const char footer_seek_error_text[] = "Error seeking to end of file for possible extension data";

} // namespace

int probe_kvf_footer(const KvfSource& file, KvfFileInfo& info, KvfResult* failure) {
    bool extended = false;
    const KvfResult result = kvf_probe_footer(file, info, extended);
    note_read_failure(failure, result);
    // Only a file shorter than the footer fails the seek; the size is 64-bit,
    // so any longer file has its footer read.
    if (result.status == kvf_past_end && file.size < kvf_footer_bytes) {
        std::printf("%s\n", footer_seek_error_text);
        return -1;
    }
    return extended ? 1 : 0;
}
