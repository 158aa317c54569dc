// The description line of an image type code.
#pragma once

#include <cstdint>

void print_image_type(uint8_t image_type);
// The description line itself, without its line end.
const char* image_type_text(uint8_t image_type);
