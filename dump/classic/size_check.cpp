/*
 * Compares the file's size with the one its header implies; a match prints nothing.
 */
#include "classic/size_check.h"

#include <cstdio>

#include "reader/reading.h"

namespace {

const char format_error_text[] = "Image File Format Error";
const char expected_size_format[] = "  Uncompressed File Size Should Be %ld Bytes\n";

} // namespace

void check_uncompressed_size(const KvfHeader& header, uint64_t file_size) {
    const uint32_t expected = kvf_uncompressed_file_size(&header);
    // The 32-bit value is widened for this comparison; the file's size is not cut down.
    if (expected == file_size) return;
    std::printf("%s\n", format_error_text);
    std::printf(expected_size_format, static_cast<long>(expected));
}
