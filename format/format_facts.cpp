// What the format says about image types, the image descriptor and the
// areas, in one place for the library and the programs.
#include <kvf/kvf.h>

#include "reader/reading.h"

namespace {

const char no_image_text[] = "Unknown Image Type - No Image Data Present";
const char color_mapped_text[] = "Uncompressed Color Mapped Image (e.g., PMR/D, KALVO C8)";
const char true_color_text[] = "Uncompressed True Color Image (e.g., HYQ, KALVO 16/24/32)";
const char black_white_text[] = "Uncompressed Black & White Image (e.g., KALVO 8/C8)";
const char rle_color_mapped_text[] =
    "Run Length Encoded Color Mapped Image (e.g., PMR/D, KALVO C8)";
const char rle_true_color_text[] =
    "Run Length Encoded True Color Image (e.g., HYQ, KALVO 16/24/32)";
const char compressed_black_white_text[] = "Compressed Black & White Image (e.g., KALVO 8/C8)";
const char huffman_text[] =
    "Compressed (Huffman/Delta/RLE) Color Mapped Image (e.g., PMR/D) - Obsolete";
const char huffman_four_pass_text[] =
    "Compressed (Huffman/Delta/RLE) Color Mapped Four Pass Image (e.g., PMR/D) - Obsolete";
const char application_specific_text[] = "Unknown Image Type - Application Specific";
const char unknown_text[] = "Unknown Image Type";

} // namespace

// Gives a pointer to constant text that lives as long as the program, so the caller must not free
// it. The result is never null.
const char* kvf_image_type_name(uint8_t image_type) {
    switch (image_type) {
    case 0: return no_image_text;
    case 1: return color_mapped_text;
    case 2: return true_color_text;
    case 3: return black_white_text;
    case 9: return rle_color_mapped_text;
    case 10: return rle_true_color_text;
    case 11: return compressed_black_white_text;
    case 32:
    case 34: return huffman_text;
    case 33:
    case 35: return huffman_four_pass_text;
    // 128 to 255 are application types; the gaps 4 to 8, 12 to 31 and 36 to 127 are unknown.
    default: return image_type >= 128 ? application_specific_text : unknown_text;
    }
}

int kvf_image_type_is_defined(uint8_t image_type) {
    // Type 0 counts as defined although it carries no image, so this test alone does not mean
    // there are pixels to decode.
    return image_type <= 3 || (image_type >= 9 && image_type <= 11) ||
           (image_type >= 32 && image_type <= 35) || image_type >= 128;
}

int kvf_image_type_is_compressed(uint8_t image_type) {
    // Wider than PixelLayout's compressed flag, which covers just the run-length types 9 to 11.
    return (image_type >= 9 && image_type <= 11) || (image_type >= 32 && image_type <= 35);
}

int kvf_image_type_has_pixels(uint8_t image_type) {
    // Types 32 to 35 are left out: they are defined and compressed, yet give 0 here.
    return (image_type >= 1 && image_type <= 3) || (image_type >= 9 && image_type <= 11);
}

int kvf_image_type_is_color_mapped(uint8_t image_type) {
    // Judged by type alone; it does not tell whether the file actually holds a map.
    return image_type == 1 || image_type == 9 || (image_type >= 32 && image_type <= 35);
}

uint32_t kvf_attribute_bits(uint8_t image_descriptor) { return image_descriptor & 0x0fu; }

KvfFirstPixel kvf_first_pixel(uint8_t image_descriptor) {
    // Bit 4 becomes the low bit and bit 5 the high one: descriptor 0x20 gives 2, top left, and
    // 0x30 gives 3, top right.
    return static_cast<KvfFirstPixel>((image_descriptor >> 4) & 3u);
}

KvfInterleave kvf_interleave(uint8_t image_descriptor) {
    // Takes the top two bits, so 0x40 gives 1 and 0xC0 gives 3.
    return static_cast<KvfInterleave>((image_descriptor >> 6) & 3u);
}

const char* kvf_area_name(KvfAreaKind kind) {
    // Switching on the int lets a caller's out-of-range value fall through to "unknown".
    switch (static_cast<int>(kind)) {
    case KVF_AREA_HEADER: return "header";
    case KVF_AREA_IMAGE_ID: return "image-id";
    case KVF_AREA_COLOR_MAP: return "color-map";
    case KVF_AREA_IMAGE_DATA: return "image-data";
    case KVF_AREA_FOOTER: return "footer";
    case KVF_AREA_EXTENSION: return "extension";
    case KVF_AREA_COLOR_CORRECTION: return "color-correction-table";
    case KVF_AREA_POSTAGE_STAMP: return "postage-stamp";
    case KVF_AREA_SCAN_LINES: return "scan-line-table";
    case KVF_AREA_DEVELOPER_DIRECTORY: return "developer-directory";
    }
    return "unknown";
}

namespace {

// Bytes counted per entry or pixel: (bits + 1) / 8, truncating.
inline uint32_t bytes_counted(uint8_t bits) { return (uint32_t{bits} + 1u) / 8u; }

} // namespace

// Each product keeps its low 32 bits.
uint32_t kvf_uncompressed_file_size(const KvfHeader* header) {
    if (header == nullptr) return 0;
    const KvfHeader& h = *header;
    // The rounding makes 15 and 16 bits both count 2 bytes, 24 bits 3 and 32 bits 4. Sizes below 7
    // bits count 0, so such a map adds nothing to the total.
    const uint32_t color_map_bytes =
        static_cast<uint32_t>(uint32_t{h.color_map_length} * bytes_counted(h.color_map_entry_size));
    // Two 16-bit sides cannot overflow this product: 65535 x 65535 is 4294836225. The next one
    // can: at 4 bytes a pixel the true 17179344900 wraps to 4294443012.
    const uint32_t pixel_count = static_cast<uint32_t>(uint32_t{h.width} * uint32_t{h.height});
    const uint32_t pixel_bytes = static_cast<uint32_t>(pixel_count * bytes_counted(h.pixel_depth));
    return static_cast<uint32_t>(header_bytes + uint32_t{h.id_length} + color_map_bytes +
                                 pixel_bytes);
}

uint64_t kvf_uncompressed_file_size64(const KvfHeader* header) {
    if (header == nullptr) return 0;
    const KvfHeader& h = *header;
    // Each product starts from a 64-bit operand, so it is computed wide and nothing wraps. The
    // result differs from the 32-bit function's once the total passes 4294967295.
    return uint64_t{header_bytes} + h.id_length +
           uint64_t{h.color_map_length} * bytes_counted(h.color_map_entry_size) +
           uint64_t{h.width} * h.height * bytes_counted(h.pixel_depth);
}

// Only the uncompressed types with pixels qualify, as run-length data has no length that follows
// from width, height and depth.
bool size_rule_applies(uint8_t image_type) { return image_type >= 1 && image_type <= 3; }
