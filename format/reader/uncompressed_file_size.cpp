/*
 * Computes the size an uncompressed file should have from its header, adding up header, ID, colour
 * map and pixels. The 32-bit form wraps where the 64-bit one does not; both count bytes per entry
 * by the same rule and give 0 for a null header. A separate test accepts image types 1 to 3.
 */
#include "reader/reading.h"

namespace {

// Bytes counted per entry or pixel: (bits + 1) / 8, truncating.
inline uint32_t bytes_counted(uint8_t bits) { return (uint32_t{bits} + 1u) / 8u; }

} // namespace

// Each product keeps its low 32 bits.
uint32_t kvf_uncompressed_file_size(const KvfHeader* header) {
    if (header == nullptr) return 0;
    const KvfHeader& h = *header;
    const uint32_t color_map_bytes =
        static_cast<uint32_t>(uint32_t{h.color_map_length} * bytes_counted(h.color_map_entry_size));
    const uint32_t pixel_count = static_cast<uint32_t>(uint32_t{h.width} * uint32_t{h.height});
    // At 32768 x 32768 and 32 bits, 2^30 x 4 wraps to 0 here, while the 64-bit form counts
    // 4294967296.
    const uint32_t pixel_bytes = static_cast<uint32_t>(pixel_count * bytes_counted(h.pixel_depth));
    return static_cast<uint32_t>(kvf_header_bytes + uint32_t{h.id_length} + color_map_bytes +
                                 pixel_bytes);
}

uint64_t kvf_uncompressed_file_size64(const KvfHeader* header) {
    if (header == nullptr) return 0;
    const KvfHeader& h = *header;
    return uint64_t{kvf_header_bytes} + h.id_length +
           uint64_t{h.color_map_length} * bytes_counted(h.color_map_entry_size) +
           uint64_t{h.width} * h.height * bytes_counted(h.pixel_depth);
}

uint32_t kvf_uncompressed_file_size(const KvfHeader& header) {
    return kvf_uncompressed_file_size(&header);
}

bool kvf_size_rule_applies(uint8_t image_type) { return image_type >= 1 && image_type <= 3; }
