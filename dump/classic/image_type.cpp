/*
 * Prints the library's name for an image type code, with a line end.
 */
#include "classic/image_type.h"

#include <cstdio>

#include <kvf/kvf.h>

void print_image_type(uint8_t image_type) { std::printf("%s\n", kvf_image_type_name(image_type)); }
