// In-memory records of one KVF file, as the internal readers fill them in:
// the header and footer of kvf.h, and the extension area with the tables
// and the stamp size that hang off it.
#pragma once

#include <cstdint>

#include <kvf/kvf.h>

// Text fields hold the file's bytes as stored: a terminating zero is not
// guaranteed, so they are printed with the field width as precision.
constexpr int kvf_short_text = KVF_SHORT_TEXT;
constexpr int kvf_long_text = KVF_LONG_TEXT;
constexpr int kvf_comment_lines = KVF_COMMENT_LINES;
constexpr int kvf_color_entries = 256;

// The extension area's fields, plus what the programs load from it.
struct KvfExtension : KvfExtensionArea {
    uint32_t* scan_line_table; // owns `height` entries, or null
    uint8_t stamp_width;
    uint8_t stamp_height;
    uint16_t* color_correction_table; // owns 256 x (A, R, G, B), or null
};

struct KvfFileInfo {
    KvfHeader header;
    uint8_t image_id[256];
    KvfExtension extension;
    KvfFooter footer;
};
