/*
 * Reads the extension area of a file into info.extension, then the tables and the stamp size whose
 * offsets it holds. The footer must have been read first, because its extension_offset says where
 * to seek, and the header too when tables are wanted, because its height sizes the scan line
 * table. Every area is reached by its own absolute seek, so one that fails does not disturb the
 * next.
 */
#include "kvf_readers.h"
#include "kvf_reading.h"

namespace {

const char extension_seek_error_format[] = "Error seeking to Extended KVF Area, offset = 0x%08lx\n";
const char stamp_seek_error_format[] = "Error seeking to Postage Stamp, offset = 0x%08lx\n";

// The 495 bytes of the area, always in the version 2.0 layout.
void read_extension_fields(FILE* file, KvfExtension& extension) {
    // The fields are packed in the file with no padding, so they are read one by one and the order
    // of these calls is the file layout. For example 2 + 41 + 4 * 81 = 367 bytes come before
    // save_month.
    extension.extension_size = read_word(file);
    read_text(file, extension.author_name, kvf_short_text);
    for (int line = 0; line < kvf_comment_lines; ++line) {
        read_text(file, extension.author_comments[line], kvf_long_text);
    }
    extension.save_month = read_word(file);
    extension.save_day = read_word(file);
    extension.save_year = read_word(file);
    extension.save_hour = read_word(file);
    extension.save_minute = read_word(file);
    extension.save_second = read_word(file);
    read_text(file, extension.job_name, kvf_short_text);
    extension.job_hours = read_word(file);
    extension.job_minutes = read_word(file);
    extension.job_seconds = read_word(file);
    read_text(file, extension.software_id, kvf_short_text);
    extension.software_version = read_word(file);
    extension.software_version_letter = static_cast<char>(read_byte(file));
    extension.key_color = read_long(file);
    extension.aspect_numerator = read_word(file);
    extension.aspect_denominator = read_word(file);
    extension.gamma_numerator = read_word(file);
    extension.gamma_denominator = read_word(file);
    extension.color_correction_offset = read_long(file);
    extension.postage_stamp_offset = read_long(file);
    extension.scan_line_offset = read_long(file);
    extension.alpha_attribute = read_byte(file);
}

} // namespace

// Returns -1 only when the seek to the area itself fails, in which case no field has been read.
int read_kvf_extension(FILE* file, KvfFileInfo& info, bool load_tables) {
    KvfExtension& extension = info.extension;
    if (kvf_seek(file, info.footer.extension_offset) != 0) {
        std::printf(extension_seek_error_format,
                    static_cast<unsigned long>(info.footer.extension_offset));
        return -1;
    }
    read_extension_fields(file, extension);

    // A failed table load is reported by the loader; reading goes on.
    extension.color_correction_table = nullptr;
    // The pointer is already null here, so a skipped or failed load leaves null and
    // free_kvf_tables can still run.
    if (load_tables && extension.color_correction_offset != 0) {
        load_color_correction_table(file, info);
    }

    // An offset of 0 means that the file has no stamp.
    if (extension.postage_stamp_offset != 0) {
        if (kvf_seek(file, extension.postage_stamp_offset) == 0) {
            extension.stamp_width = read_byte(file);
            extension.stamp_height = read_byte(file);
        } else {
            std::printf(stamp_seek_error_format,
                        static_cast<unsigned long>(extension.postage_stamp_offset));
        }
    }

    // The old pointer is overwritten, not released: tables from an earlier read must go through
    // free_kvf_tables first.
    extension.scan_line_table = nullptr;
    if (load_tables && extension.scan_line_offset != 0) {
        load_scan_line_table(file, info);
    }
    return 0;
}
