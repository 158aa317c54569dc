#include <cstdio>

#include "reader/reading.h"
#include "kvf_reading.h"

namespace {

const char color_correction_seek_error_format[] =
    "Error seeking to Color Correction Table, offset = 0x%08lx\n";
const char color_correction_allocation_error_text[] = "Unable to allocate Color Correction Table";
const char scan_line_seek_error_format[] = "Error seeking to Scan Line Table, offset = 0x%08lx\n";
const char scan_line_allocation_error_text[] = "Unable to allocate Scan Line Table";

// The seek message comes before anything is allocated; a table past the end
// of the file is loaded with zeros.
int load_table(const FileSource& file, FileInfo& info, uint32_t offset,
               ReadResult (*load)(const FileSource&, FileInfo&), const char* seek_error_format,
               const char* allocation_error_text, ReadResult* failure) {
    if (classic_seek_fails(offset)) {
        std::printf(seek_error_format, static_cast<unsigned long>(offset));
        return -1;
    }
    const ReadResult result = load(file, info);
    note_read_failure(failure, result);
    const KvfStatus status = result.status;
    if (status == KVF_NO_MEMORY) {
        std::printf("%s\n", allocation_error_text);
        return -1;
    }
    return status == KVF_OK || status == KVF_PAST_END ? 0 : -1;
}

} // namespace

int load_color_correction_table(const FileSource& file, FileInfo& info, ReadResult* failure) {
    return load_table(file, info, info.extension.color_correction_offset,
                      load_color_correction, color_correction_seek_error_format,
                      color_correction_allocation_error_text, failure);
}

int load_scan_line_table(const FileSource& file, FileInfo& info, ReadResult* failure) {
    return load_table(file, info, info.extension.scan_line_offset, load_scan_lines,
                      scan_line_seek_error_format, scan_line_allocation_error_text, failure);
}

void free_kvf_tables(FileInfo& info) { free_tables(info); }
