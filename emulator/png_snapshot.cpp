// The monitor's picture as a PNG file.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "emu_picture.h"

bool emu_write_png(const char* path, const EmuPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    // Mode 0644 before the umask, as the dump and the trace.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    int ok = png_image_write_to_stdio(&image, file, 0, picture.rgb.data(), picture.width * 3,
                                      nullptr);
    png_image_free(&image);
    bool closed = std::fclose(file) == 0;
    return ok != 0 && closed;
}
