/*
 * Loads the colour correction and scan line tables through one shared routine, which is handed the
 * offset, the core's loader and the two messages. The offset serves only the seek test and its
 * message, since the loader receives just the file and info.
 */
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
int load_table(const KvfSource& file, KvfFileInfo& info, uint32_t offset,
               KvfResult (*load)(const KvfSource&, KvfFileInfo&), const char* seek_error_format,
               const char* allocation_error_text, KvfResult* failure) {
    // 0x7fffffff passes on to the loader; 0x80000000 prints the message and leaves info and
    // failure untouched.
    if (classic_seek_fails(offset)) {
        std::printf(seek_error_format, static_cast<unsigned long>(offset));
        return -1;
    }
    const KvfResult result = load(file, info);
    // Noted before the status is sorted out, so a system read error is kept although the return
    // below is a bare -1.
    note_read_failure(failure, result);
    const KvfStatus status = result.status;
    if (status == kvf_no_memory) {
        std::printf("%s\n", allocation_error_text);
        return -1;
    }
    // A table past the end counts as loaded. Any other failure gives -1 with nothing printed.
    return status == kvf_ok || status == kvf_past_end ? 0 : -1;
}

} // namespace

int load_color_correction_table(const KvfSource& file, KvfFileInfo& info, KvfResult* failure) {
    return load_table(file, info, info.extension.color_correction_offset,
                      kvf_load_color_correction_table, color_correction_seek_error_format,
                      color_correction_allocation_error_text, failure);
}

// Offset 0 is not tested here; read_kvf_extension skips the call for an absent table.
int load_scan_line_table(const KvfSource& file, KvfFileInfo& info, KvfResult* failure) {
    return load_table(file, info, info.extension.scan_line_offset, kvf_load_scan_line_table,
                      scan_line_seek_error_format, scan_line_allocation_error_text, failure);
}

void free_kvf_tables(KvfFileInfo& info) { kvf_free_tables(info); }
