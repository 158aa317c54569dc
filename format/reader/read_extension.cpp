/*
 * Reads the extension area and the postage stamp's two size bytes into the shared KvfFileInfo. The
 * calls form a chain: the footer's offset leads to the extension area, and the stamp offset stored
 * from that area leads to the stamp, so kvf_read_stamp_size has to come second. In both, an offset
 * of 0 means absent and leaves the record unchanged.
 */
#include "reader/reading.h"
#include "reader/bytes.h"

namespace {

// The 495 bytes of the area, always in the version 2.0 layout whatever
// `extension_size` says.
void parse_extension(const uint8_t* bytes, KvfExtension& extension) {
    // Each read starts where the previous one ended, so these statements must stay in file order;
    // swapping two of different widths would misplace the fields.
    KvfByteCursor in{bytes};
    extension.extension_size = in.word();
    in.text(extension.author_name, kvf_short_text);
    for (int line = 0; line < kvf_comment_lines; ++line) {
        in.text(extension.author_comments[line], kvf_long_text);
    }
    extension.save_month = in.word();
    extension.save_day = in.word();
    extension.save_year = in.word();
    extension.save_hour = in.word();
    extension.save_minute = in.word();
    extension.save_second = in.word();
    in.text(extension.job_name, kvf_short_text);
    extension.job_hours = in.word();
    extension.job_minutes = in.word();
    extension.job_seconds = in.word();
    in.text(extension.software_id, kvf_short_text);
    // From here on the fields take 2 + 1 + 4 + 8 + 12 + 1 = 28 bytes, which ends the area at byte
    // 495.
    extension.software_version = in.word();
    extension.software_version_letter = static_cast<char>(in.byte());
    extension.key_color = in.longword();
    extension.aspect_numerator = in.word();
    extension.aspect_denominator = in.word();
    extension.gamma_numerator = in.word();
    extension.gamma_denominator = in.word();
    extension.color_correction_offset = in.longword();
    extension.postage_stamp_offset = in.longword();
    extension.scan_line_offset = in.longword();
    extension.alpha_attribute = in.byte();
}

} // namespace

KvfResult kvf_read_extension(const KvfSource& source, KvfFileInfo& info) {
    const uint32_t offset = info.footer.extension_offset;
    if (offset == 0) return {kvf_absent, 0, 0};
    uint8_t bytes[kvf_extension_bytes];
    const KvfResult result = kvf_read_at(source, offset, bytes, sizeof bytes);
    // A read that ran past the end is parsed too; the returned status tells the caller that the
    // area was not whole.
    if (result.status == kvf_ok || result.status == kvf_past_end) {
        parse_extension(bytes, info.extension);
    }
    return result;
}

KvfResult kvf_read_stamp_size(const KvfSource& source, KvfFileInfo& info) {
    KvfExtension& extension = info.extension;
    const uint32_t offset = extension.postage_stamp_offset;
    if (offset == 0) return {kvf_absent, 0, 0};
    uint8_t bytes[2];
    const KvfResult result = kvf_read_at(source, offset, bytes, sizeof bytes);
    if (result.status == kvf_ok || result.status == kvf_past_end) {
        // One byte for each side, so a stamp is at most 255 by 255.
        extension.stamp_width = bytes[0];
        extension.stamp_height = bytes[1];
    }
    return result;
}
