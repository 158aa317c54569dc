// The classic reading steps over the reader's record readers and source,
// each printing the classic message of what it cannot reach.
#include <cstdio>
#include <cstdlib>

#include "kvf_reading.h"
#include "reader/reading.h"

namespace {

// The classic messages, as the programs have always printed them.
const char footer_seek_error_text[] = "Error seeking to end of file for possible extension data";
const char extension_seek_error_format[] = "Error seeking to Extended KVF Area, offset = 0x%08lx\n";
const char stamp_seek_error_format[] = "Error seeking to Postage Stamp, offset = 0x%08lx\n";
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

// A cut header or ID reads as the same bytes padded with zeros; nothing is
// printed about it.
void read_kvf_header(const FileSource& file, FileInfo& info, ReadResult* failure) {
    note_read_failure(failure, read_header(file, info));
    note_read_failure(failure, read_image_id(file, info));
}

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

int read_kvf_extension(const FileSource& file, FileInfo& info, bool load_tables,
                       ReadResult* failure) {
    ExtensionInfo& extension = info.extension;
    if (classic_seek_fails(info.footer.extension_offset)) {
        std::printf(extension_seek_error_format,
                    static_cast<unsigned long>(info.footer.extension_offset));
        return -1;
    }
    // An area past the end of the file reads as zeros.
    note_read_failure(failure, read_extension(file, info));

    // A failed table load is reported by the loader; reading goes on.
    release_block(extension.table_allocator, extension.color_correction_table);
    extension.color_correction_table = nullptr;
    if (load_tables && extension.color_correction_offset != 0) {
        load_color_correction_table(file, info, failure);
    }

    if (extension.postage_stamp_offset != 0) {
        if (classic_seek_fails(extension.postage_stamp_offset)) {
            std::printf(stamp_seek_error_format,
                        static_cast<unsigned long>(extension.postage_stamp_offset));
        } else {
            note_read_failure(failure, read_stamp_size(file, info));
        }
    }

    release_block(extension.table_allocator, extension.scan_line_table);
    extension.scan_line_table = nullptr;
    if (load_tables && extension.scan_line_offset != 0) {
        load_scan_line_table(file, info, failure);
    }
    return 0;
}

int load_color_correction_table(const FileSource& file, FileInfo& info, ReadResult* failure) {
    return load_table(file, info, info.extension.color_correction_offset, load_color_correction,
                      color_correction_seek_error_format, color_correction_allocation_error_text,
                      failure);
}

int load_scan_line_table(const FileSource& file, FileInfo& info, ReadResult* failure) {
    return load_table(file, info, info.extension.scan_line_offset, load_scan_lines,
                      scan_line_seek_error_format, scan_line_allocation_error_text, failure);
}

void free_kvf_tables(FileInfo& info) { free_tables(info); }
