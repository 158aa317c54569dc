// What the format says about image types, the image descriptor and the
// areas, in one place for the library and the programs.
#include <kvf/kvf.h>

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
    default: return image_type >= 128 ? application_specific_text : unknown_text;
    }
}

int kvf_image_type_is_defined(uint8_t image_type) {
    return image_type <= 3 || (image_type >= 9 && image_type <= 11) ||
           (image_type >= 32 && image_type <= 35) || image_type >= 128;
}

int kvf_image_type_is_compressed(uint8_t image_type) {
    return (image_type >= 9 && image_type <= 11) || (image_type >= 32 && image_type <= 35);
}

int kvf_image_type_is_color_mapped(uint8_t image_type) {
    return image_type == 1 || image_type == 9 || (image_type >= 32 && image_type <= 35);
}

uint32_t kvf_attribute_bits(uint8_t image_descriptor) { return image_descriptor & 0x0fu; }

KvfFirstPixel kvf_first_pixel(uint8_t image_descriptor) {
    return static_cast<KvfFirstPixel>((image_descriptor >> 4) & 3u);
}

KvfInterleave kvf_interleave(uint8_t image_descriptor) {
    return static_cast<KvfInterleave>((image_descriptor >> 6) & 3u);
}

const char* kvf_area_name(KvfAreaKind kind) {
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
