// In-memory records of one KVF file, as the internal readers fill them in:
// the header and footer of kvf.h, and the extension area with the tables
// and the stamp size that hang off it.
#pragma once

#include <cstdint>

#include <kvf/kvf.h>

// The colour-correction table's entries, each A, R, G and B.
constexpr int color_entries = 256;

// The extension area's fields, plus what the programs load from it.
struct ExtensionInfo : KvfExtensionArea {
    uint32_t* scan_line_table; // owns `height` entries, or null
    uint8_t stamp_width;
    uint8_t stamp_height;
    uint16_t* color_correction_table; // owns 256 x (A, R, G, B), or null
    KvfAllocator table_allocator;     // the tables came from it: the source's
};

struct FileInfo {
    KvfHeader header;
    uint8_t image_id[256];
    ExtensionInfo extension;
    KvfFooter footer;
};
