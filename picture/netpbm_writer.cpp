/*
 * Writes a picture as PAM, PPM or PGM to a stream, pulling one row at a time from the picture's
 * row source. netpbm_channels decides first how many channels the form gets, and that number
 * drives the header, the row buffers and the conversion. Failures come back in a PictureWriteError
 * that tells a failing stream from a failing row source.
 */
#include "netpbm_writer.h"

#include <cerrno>
#include <vector>

namespace {

uint8_t on_black(uint8_t value, uint8_t alpha) {
    // Adding 127 rounds to nearest: value 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha
    // 255 leaves the value as it is.
    return static_cast<uint8_t>((value * alpha + 127) / 255);
}

uint8_t grey_of(uint8_t r, uint8_t g, uint8_t b) {
    // The weights add up to 1000, so white stays 255, and 500 rounds to nearest. Pure red gives
    // (76245 + 500) / 1000 = 76.
    return static_cast<uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}

// One pixel of the rows (channels 1, 3 or 4) as RGB, alpha composited
// when the picture is flattened.
void pixel_rgb(const uint8_t* p, unsigned channels, bool flatten, uint8_t rgb[3]) {
    if (channels == 1) {
        rgb[0] = rgb[1] = rgb[2] = p[0];
        return;
    }
    for (int c = 0; c < 3; ++c) rgb[c] = channels == 4 && flatten ? on_black(p[c], p[3]) : p[c];
}

// A row of the picture as the form writes it.
void convert_row(const NetpbmPicture& picture, unsigned out_channels, const uint8_t* in,
                 uint8_t* out) {
    for (uint32_t x = 0; x < picture.width; ++x) {
        const uint8_t* p = in + size_t{x} * picture.channels;
        uint8_t* q = out + size_t{x} * out_channels;
        // Equal counts mean a plain copy. A flattened picture with alpha never takes this path, as
        // netpbm_channels gives it 3 or 1 channels, not 4.
        if (out_channels == picture.channels) {
            for (unsigned c = 0; c < out_channels; ++c) q[c] = p[c];
            continue;
        }
        uint8_t rgb[3];
        pixel_rgb(p, picture.channels, picture.flatten, rgb);
        if (out_channels == 1) {
            q[0] = picture.channels == 1 ? p[0] : grey_of(rgb[0], rgb[1], rgb[2]);
        } else {
            q[0] = rgb[0];
            q[1] = rgb[1];
            q[2] = rgb[2];
        }
    }
}

bool failed_write(PictureWriteError& error) {
    // errno may still be 0 after a failed write; EIO then stands in, so that the error always has
    // a cause.
    error.system_error = errno != 0 ? errno : EIO;
    return false;
}

} // namespace

// Returns 0 when the form cannot hold the picture, that is for PPM or PGM with alpha that is not
// flattened.
unsigned netpbm_channels(const NetpbmPicture& picture) {
    const bool alpha = picture.channels == 4;
    switch (picture.form) {
    case NetpbmForm::pam: return alpha && picture.flatten ? 3 : picture.channels;
    case NetpbmForm::ppm: return alpha && !picture.flatten ? 0 : 3;
    case NetpbmForm::pgm: return alpha && !picture.flatten ? 0 : 1;
    }
    return 0;
}

bool write_netpbm_stream(FILE* stream, const NetpbmPicture& picture, PictureWriteError& error) {
    error = PictureWriteError{};
    const unsigned channels = netpbm_channels(picture);
    if (channels == 0) {
        set_write_message(error, "the form cannot hold alpha");
        return false;
    }
    // Cleared so that failed_write does not report a value left by an earlier call.
    errno = 0;
    int written = 0;
    if (picture.form == NetpbmForm::pam) {
        const char* tuple = channels == 1 ? "GRAYSCALE" : channels == 3 ? "RGB" : "RGB_ALPHA";
        written = std::fprintf(stream,
                               "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %u\nMAXVAL 255\nTUPLTYPE %s\n"
                               "ENDHDR\n",
                               unsigned{picture.width}, unsigned{picture.height}, channels, tuple);
    } else {
        written =
            std::fprintf(stream, "%s\n%u %u\n255\n", picture.form == NetpbmForm::ppm ? "P6" : "P5",
                         unsigned{picture.width}, unsigned{picture.height});
    }
    if (written < 0) return failed_write(error);
    std::vector<uint8_t> in(size_t{picture.width} * picture.channels);
    std::vector<uint8_t> out(size_t{picture.width} * channels);
    for (uint32_t y = 0; y < picture.height; ++y) {
        if (!picture.rows->next(picture.rows->context, in.data())) {
            // Marks the row source as the cause; system_error stays unset, since the stream did
            // not fail.
            error.rows_failed = true;
            return false;
        }
        const uint8_t* row = in.data();
        if (channels != picture.channels || picture.flatten) {
            convert_row(picture, channels, in.data(), out.data());
            row = out.data();
        }
        // Also right for an unconverted row: `in` is written only when both channel counts are
        // equal, so the two buffers have the same size.
        if (std::fwrite(row, 1, out.size(), stream) != out.size()) return failed_write(error);
    }
    // Rows may still sit in the stream's buffer, so a full disk can show up only here.
    if (std::fflush(stream) != 0) return failed_write(error);
    return true;
}

PictureSink netpbm_sink(const NetpbmPicture& picture) {
    // The sink keeps a pointer to `picture`, which must outlive it. The const_cast only gets it
    // through the void pointer; the writer takes it as const again.
    return PictureSink{const_cast<NetpbmPicture*>(&picture),
                       [](void* context, FILE* stream, PictureWriteError& error) {
                           return write_netpbm_stream(stream, *static_cast<NetpbmPicture*>(context),
                                                      error);
                       }};
}
