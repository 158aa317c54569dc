/*
 * Reads the fixed header at the start of the file, then the image ID right behind it.
 * kvf_read_header has to run first, because kvf_read_image_id takes the ID's length from the
 * header stored in the record.
 */
#include <cstring>

#include "reader/reading.h"
#include "reader/bytes.h"

KvfResult kvf_read_header(const KvfSource& source, KvfFileInfo& info) {
    uint8_t bytes[kvf_header_bytes];
    const KvfResult result = kvf_read_at(source, 0, bytes, sizeof bytes);
    if (result.status != kvf_ok && result.status != kvf_past_end) return result;
    KvfByteCursor in{bytes};
    KvfHeader& header = info.header;
    header.id_length = in.byte();
    header.color_map_type = in.byte();
    header.image_type = in.byte();
    header.color_map_origin = in.word();
    header.color_map_length = in.word();
    header.color_map_entry_size = in.byte();
    header.x_origin = in.word();
    header.y_origin = in.word();
    header.width = in.word();
    header.height = in.word();
    header.pixel_depth = in.byte();
    header.image_descriptor = in.byte();
    return result;
}

KvfResult kvf_read_image_id(const KvfSource& source, KvfFileInfo& info) {
    // Cleared before the length is looked at, so an absent or shorter ID leaves no bytes of an
    // earlier one.
    std::memset(info.image_id, 0, sizeof info.image_id);
    const uint8_t length = info.header.id_length;
    if (length == 0) return {kvf_absent, kvf_header_bytes, 0};
    return kvf_read_at(source, kvf_header_bytes, info.image_id, length);
}
