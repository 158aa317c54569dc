/*
 * Reads the extension area into info, then follows the offsets found there to the colour
 * correction table, the stamp size and the scan line table, in that order, which is also the order
 * of any messages. An area offset with bit 31 set ends the step before info is changed.
 */
#include <cstdio>
#include <cstdlib>

#include "reader/reading.h"
#include "kvf_reading.h"

namespace {

const char extension_seek_error_format[] = "Error seeking to Extended KVF Area, offset = 0x%08lx\n";
const char stamp_seek_error_format[] = "Error seeking to Postage Stamp, offset = 0x%08lx\n";

} // namespace

int read_kvf_extension(const KvfSource& file, KvfFileInfo& info, bool load_tables,
                       KvfResult* failure) {
    KvfExtension& extension = info.extension;
    if (classic_seek_fails(info.footer.extension_offset)) {
        std::printf(extension_seek_error_format,
                    static_cast<unsigned long>(info.footer.extension_offset));
        return -1;
    }
    // An area past the end of the file reads as zeros.
    note_read_failure(failure, kvf_read_extension(file, info));

    // A failed table load is reported by the loader; reading goes on.
    std::free(extension.color_correction_table);
    // Cleared even when no load follows, so the block just freed is not reached through info
    // again.
    extension.color_correction_table = nullptr;
    if (load_tables && extension.color_correction_offset != 0) {
        load_color_correction_table(file, info, failure);
    }

    // Offset 0 means no stamp. An unreachable one only prints its message, and the scan line table
    // is still handled.
    if (extension.postage_stamp_offset != 0) {
        if (classic_seek_fails(extension.postage_stamp_offset)) {
            std::printf(stamp_seek_error_format,
                        static_cast<unsigned long>(extension.postage_stamp_offset));
        } else {
            note_read_failure(failure, kvf_read_stamp_size(file, info));
        }
    }

    std::free(extension.scan_line_table);
    extension.scan_line_table = nullptr;
    if (load_tables && extension.scan_line_offset != 0) {
        load_scan_line_table(file, info, failure);
    }
    // 0 says only that the area's offset could be sought; a table or stamp may still have failed.
    return 0;
}
