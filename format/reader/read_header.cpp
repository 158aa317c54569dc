#include <cstring>

#include "reader/reading.h"
#include "reader/bytes.h"

ReadResult read_header(const FileSource& source, FileInfo& info) {
    uint8_t bytes[header_bytes];
    const ReadResult result = read_at(source, 0, bytes, sizeof bytes);
    if (result.status != KVF_OK && result.status != KVF_PAST_END) return result;
    ByteCursor in{bytes};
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

ReadResult read_image_id(const FileSource& source, FileInfo& info) {
    std::memset(info.image_id, 0, sizeof info.image_id);
    const uint8_t length = info.header.id_length;
    if (length == 0) return {KVF_ABSENT, header_bytes, 0};
    return read_at(source, header_bytes, info.image_id, length);
}
