// The monitor's picture as a PNG file.
#include <png.h>

#include <cstring>

#include "emu_picture.h"

bool emu_write_png(const char* path, const EmuPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    int ok = png_image_write_to_file(&image, path, 0, picture.rgb.data(), picture.width * 3,
                                     nullptr);
    png_image_free(&image);
    return ok != 0;
}
