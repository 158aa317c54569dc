// In-memory records of one KVF file: what the readers fill in.
#pragma once

#include <cstdint>

// The fixed 18-byte header at file offset 0; every field unsigned.
struct KvfHeader {
    uint8_t id_length;
    uint8_t color_map_type;
    uint8_t image_type;
    uint16_t color_map_origin;
    uint16_t color_map_length;
    uint8_t color_map_entry_size;
    uint16_t x_origin;
    uint16_t y_origin;
    uint16_t width;
    uint16_t height;
    uint8_t pixel_depth;
    uint8_t image_descriptor;
};

// Text fields hold the file's bytes as stored: a terminating zero is not
// guaranteed, so they are printed with the field width as precision.
constexpr int kvf_short_text = 41;
constexpr int kvf_long_text = 81;
constexpr int kvf_comment_lines = 4;
constexpr int kvf_color_entries = 256;

// The extension area of a version 2.0 file, plus the two tables and the
// stamp size that hang off it.
struct KvfExtension {
    uint16_t extension_size;
    char author_name[kvf_short_text];
    char author_comments[kvf_comment_lines][kvf_long_text];
    uint16_t save_month;
    uint16_t save_day;
    uint16_t save_year;
    uint16_t save_hour;
    uint16_t save_minute;
    uint16_t save_second;
    char job_name[kvf_short_text];
    uint16_t job_hours;
    uint16_t job_minutes;
    uint16_t job_seconds;
    char software_id[kvf_short_text];
    uint16_t software_version;
    char software_version_letter;
    uint32_t key_color;
    uint16_t aspect_numerator;
    uint16_t aspect_denominator;
    uint16_t gamma_numerator;
    uint16_t gamma_denominator;
    uint32_t color_correction_offset;
    uint32_t postage_stamp_offset;
    uint32_t scan_line_offset;
    uint8_t alpha_attribute;
    uint32_t* scan_line_table;        // owns `height` entries, or null
    uint8_t stamp_width;
    uint8_t stamp_height;
    uint16_t* color_correction_table; // owns 256 x (A, R, G, B), or null
};

// The last 26 bytes of an extended file.
struct KvfFooter {
    uint32_t extension_offset;
    uint32_t developer_offset;
    char signature[18];
};

struct KvfFileInfo {
    KvfHeader header;
    uint8_t image_id[256];
    KvfExtension extension;
    KvfFooter footer;
};
