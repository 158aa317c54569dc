// The monitor's picture as a PNG file, through the PNG writer the
// programs share (picture/): into a temporary file beside the target,
// renamed over it when whole (a device or FIFO is written into as it is),
// so a failed snapshot leaves no part of a PNG and an existing one as it
// was.
#include <cstring>

#include "emu_picture.h"
#include "output_target.h"
#include "stamp_png.h"

bool emu_write_png(const char* path, const EmuPicture& picture, std::string& cause) {
    if (picture.width <= 0 || picture.height <= 0) {
        cause = "the picture is empty";
        return false;
    }
    StampPicture png{};
    png.width = static_cast<uint32_t>(picture.width);
    png.height = static_cast<uint32_t>(picture.height);
    png.channels = 3;
    png.pixels = picture.rgb.data();
    const OutputTarget target = classify_output(path);
    PictureWriteError error;
    if (write_png_file(target, png, mode_less_umask(0644), ".minishow", error)) return true;
    cause = error.system_error != 0 ? std::strerror(error.system_error) : error.message;
    return false;
}
