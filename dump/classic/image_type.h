// The description line of an image type code.
#pragma once

#include <cstdint>

void print_image_type(uint8_t image_type);
