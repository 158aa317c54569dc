/*
 * Gives the KVF library's name for an image type and prints it.
 */
#include "image_type.h"

#include <cstdio>

#include <kvf/kvf.h>

const char* image_type_text(uint8_t image_type) { return kvf_image_type_name(image_type); }

void print_image_type(uint8_t image_type) { std::printf("%s\n", image_type_text(image_type)); }
