/*
 * Loads the two tables that the extension area points to and releases them again. Both loaders
 * work alike: seek, allocate, hand the block to the extension record, then fill it value by value.
 * The offsets and the image height must already be in the record.
 */
#include "allocation.h"
#include "kvf_readers.h"
#include "kvf_reading.h"

namespace {

constexpr size_t color_correction_words = kvf_color_entries * 4;

const char color_correction_seek_error_format[] =
    "Error seeking to Color Correction Table, offset = 0x%08lx\n";
const char color_correction_allocation_error_text[] = "Unable to allocate Color Correction Table";
const char scan_line_seek_error_format[] = "Error seeking to Scan Line Table, offset = 0x%08lx\n";
const char scan_line_allocation_error_text[] = "Unable to allocate Scan Line Table";

} // namespace

int load_color_correction_table(FILE* file, KvfFileInfo& info) {
    KvfExtension& extension = info.extension;
    // The seek comes before the allocation, so a failure here has nothing to release.
    if (kvf_seek(file, extension.color_correction_offset) != 0) {
        std::printf(color_correction_seek_error_format,
                    static_cast<unsigned long>(extension.color_correction_offset));
        return -1;
    }
    // 256 entries of 4 words make 1024 words, or 2048 bytes.
    uint16_t* table = static_cast<uint16_t*>(
        allocate_block(color_correction_words * sizeof(uint16_t)));
    if (table == nullptr) {
        std::printf("%s\n", color_correction_allocation_error_text);
        return -1;
    }
    // From here the record owns the block. The fill below cannot fail: bytes past the end of the
    // file read as 0.
    extension.color_correction_table = table;
    // Entry i holds words 4i..4i+3: A, R, G, B.
    for (size_t i = 0; i < color_correction_words; ++i) table[i] = read_word(file);
    return 0;
}

int load_scan_line_table(FILE* file, KvfFileInfo& info) {
    KvfExtension& extension = info.extension;
    if (kvf_seek(file, extension.scan_line_offset) != 0) {
        std::printf(scan_line_seek_error_format,
                    static_cast<unsigned long>(extension.scan_line_offset));
        return -1;
    }
    // One entry per image row; at most 65535 entries, so no overflow.
    const size_t rows = info.header.height;
    // A height of 480 asks for 480 * 4 = 1920 bytes.
    uint32_t* table = static_cast<uint32_t*>(allocate_block(rows * sizeof(uint32_t)));
    if (table == nullptr) {
        std::printf("%s\n", scan_line_allocation_error_text);
        return -1;
    }
    extension.scan_line_table = table;
    for (size_t row = 0; row < rows; ++row) table[row] = read_long(file);
    return 0;
}

// Each pointer is set to null after its release, so a second call does nothing.
void free_kvf_tables(KvfFileInfo& info) {
    KvfExtension& extension = info.extension;
    if (extension.scan_line_table != nullptr) {
        release_block(extension.scan_line_table);
        extension.scan_line_table = nullptr;
    }
    if (extension.color_correction_table != nullptr) {
        release_block(extension.color_correction_table);
        extension.color_correction_table = nullptr;
    }
}
