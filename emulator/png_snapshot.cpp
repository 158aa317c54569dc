// The monitor's picture as a PNG file.
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "emu_picture.h"
#include "emu_output_files.h"
#include "output_target.h"

bool emu_write_png(const char* path, const EmuPicture& picture, std::string& cause) {
    if (picture.width <= 0 || picture.height <= 0) {
        cause = "the picture is empty";
        return false;
    }
    // Encoded in memory first, so that every failure of the file is the
    // system's own, with its cause.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> encoded(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = encoded.size();
    const int encoded_ok = png_image_write_to_memory(
        &image, encoded.data(), &size, 0, picture.rgb.data(), picture.width * 3, nullptr);
    if (encoded_ok == 0) {
        cause = image.message;
        png_image_free(&image);
        return false;
    }
    png_image_free(&image);

    // Into a temporary file beside the target, renamed over it when whole
    // (a device or FIFO is written into as it is): a failed snapshot leaves
    // no part of a PNG, and an existing one as it was.
    const OutputTarget target = classify_output(path);
    OutputReplacement output;
    int error = 0;
    if (!begin_output_replacement(target, ".minishow", mode_less_umask(0644), output, error)) {
        OutputTarget failed = target;
        if (error != 0) failed.error = error;
        cause = output_cause(failed);
        return false;
    }
    error = emu_write_all(output.descriptor, reinterpret_cast<const char*>(encoded.data()), size);
    if (::close(output.descriptor) != 0 && error == 0) error = errno;
    if (error == 0 && commit_output_replacement(output, error)) return true;
    discard_output_replacement(output);
    cause = std::strerror(error);
    return false;
}
