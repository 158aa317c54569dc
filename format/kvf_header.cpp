/*
 * Fills the header record and the image ID from the start of a file. There is no seek here: the
 * stream must already stand at offset 0, and the ID is read straight after the 18 header bytes.
 */
#include <cstring>

#include "kvf_readers.h"
#include "kvf_reading.h"

void read_kvf_header(FILE* file, KvfFileInfo& info) {
    KvfHeader& header = info.header;
    header.id_length = read_byte(file);
    header.color_map_type = read_byte(file);
    header.image_type = read_byte(file);
    header.color_map_origin = read_word(file);
    header.color_map_length = read_word(file);
    header.color_map_entry_size = read_byte(file);
    header.x_origin = read_word(file);
    header.y_origin = read_word(file);
    header.width = read_word(file);
    header.height = read_word(file);
    header.pixel_depth = read_byte(file);
    header.image_descriptor = read_byte(file);

    // Zero-filled first, so the ID is always followed by a zero byte.
    std::memset(info.image_id, 0, sizeof info.image_id);
    if (header.id_length != 0) {
        // id_length is at most 255 and image_id has 256 bytes.
        read_text(file, reinterpret_cast<char*>(info.image_id), header.id_length);
    }
}
