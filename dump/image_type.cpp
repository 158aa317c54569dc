#include "image_type.h"

#include <cstdio>

namespace {

const char no_image_text[] = "Unknown Image Type - No Image Data Present";
const char color_mapped_text[] = "Uncompressed Color Mapped Image (e.g., PMR/D, KALVO C8)";
const char true_color_text[] = "Uncompressed True Color Image (e.g., HYQ, KALVO 16/24/32)";
const char black_white_text[] = "Uncompressed Black & White Image (e.g., KALVO 8/C8)";
const char rle_color_mapped_text[] = "Run Length Encoded Color Mapped Image (e.g., PMR/D, KALVO C8)";
const char rle_true_color_text[] = "Run Length Encoded True Color Image (e.g., HYQ, KALVO 16/24/32)";
const char compressed_black_white_text[] = "Compressed Black & White Image (e.g., KALVO 8/C8)";
const char huffman_text[] =
    "Compressed (Huffman/Delta/RLE) Color Mapped Image (e.g., PMR/D) - Obsolete";
const char huffman_four_pass_text[] =
    "Compressed (Huffman/Delta/RLE) Color Mapped Four Pass Image (e.g., PMR/D) - Obsolete";
const char application_specific_text[] = "Unknown Image Type - Application Specific";
const char unknown_text[] = "Unknown Image Type";

} // namespace

const char* image_type_text(uint8_t image_type) {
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

void print_image_type(uint8_t image_type) { std::printf("%s\n", image_type_text(image_type)); }
