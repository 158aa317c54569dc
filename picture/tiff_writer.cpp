/*
 * Encodes a picture as a TIFF through libtiff, one scanline at a time from a row source. libtiff
 * seeks back to fill in offsets, so write_tiff_stream uses the stream's own descriptor only when
 * that is a regular file at offset 0; otherwise the file is built in a spool and then copied to
 * the stream. write_tiff_descriptor sets the tags, pulls the rows and closes the TIFF, while the
 * callbacks carry libtiff's bytes to the descriptor and its failures to the caller's
 * PictureWriteError.
 */
#include "tiff_writer.h"

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <vector>

#include "standard_input.h"

namespace {

// The descriptor libtiff writes to, and the first failure met.
struct TiffOutput {
    // Borrowed: close_nothing leaves it open for its owner.
    int descriptor;
    PictureWriteError* error;
};

void note_system_error(TiffOutput& output, int error) {
    // The first system error is kept, as later ones may only follow from it. Zero becomes EIO so
    // that a failure can't look like "no error".
    if (output.error->system_error == 0) output.error->system_error = error != 0 ? error : EIO;
}

// libtiff wants a read callback even for a file it only writes; -1 makes a read fail.
tmsize_t read_nothing(thandle_t, void*, tmsize_t) { return -1; }

tmsize_t write_all(thandle_t handle, void* data, tmsize_t length) {
    TiffOutput& output = *static_cast<TiffOutput*>(handle);
    const char* bytes = static_cast<const char*>(data);
    tmsize_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from `done` until the whole block
    // is out.
    while (done < length) {
        const ssize_t n =
            write(output.descriptor, bytes + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a failure too, or the loop could spin forever. It sets no errno, hence
        // EIO.
        if (n <= 0) {
            note_system_error(output, n < 0 ? errno : EIO);
            return -1;
        }
        done += n;
    }
    return done;
}

toff_t seek_to(thandle_t handle, toff_t offset, int whence) {
    TiffOutput& output = *static_cast<TiffOutput*>(handle);
    const off_t at = lseek(output.descriptor, static_cast<off_t>(offset), whence);
    if (at < 0) {
        note_system_error(output, errno);
        // toff_t is unsigned; libtiff recognises this converted -1 as a failed seek.
        return static_cast<toff_t>(-1);
    }
    return static_cast<toff_t>(at);
}

int close_nothing(thandle_t) { return 0; }

toff_t size_of(thandle_t handle) {
    struct stat status {};
    if (fstat(static_cast<TiffOutput*>(handle)->descriptor, &status) != 0) return 0;
    return static_cast<toff_t>(status.st_size);
}

int on_tiff_error(TIFF*, void* context, const char*, const char* format, va_list arguments) {
    PictureWriteError& error = *static_cast<PictureWriteError*>(context);
    // The first message is kept.
    if (error.message[0] == '\0') {
        std::vsnprintf(error.message, sizeof error.message, format, arguments);
    }
    // 1 tells libtiff that the error was handled, so its global handler, which prints to standard
    // error by default, is not called.
    return 1;
}

int on_tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void set_text(TIFF* tiff, ttag_t tag, const char* text) {
    // An absent or empty text leaves the tag out of the file.
    if (text != nullptr && text[0] != '\0') TIFFSetField(tiff, tag, text);
}

bool set_fields(TIFF* tiff, const TiffPicture& picture) {
    const bool palette =
        picture.palette != nullptr && picture.palette_size >= 1 && picture.palette_size <= 256;
    // Palette rows hold one index a pixel, whatever `channels` says.
    const unsigned channels = palette ? 1 : picture.channels;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (palette) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        // The map has 256 entries of 16 bits a sample; those the palette
        // does not give are black.
        std::vector<uint16_t> map(3 * 256, 0);
        for (unsigned i = 0; i < picture.palette_size; ++i) {
            // The map is all reds, then all greens, then all blues: entry 5 goes to 5, 261 and
            // 517. Multiplying by 257 spreads 8 bits evenly over 16, so 0 stays 0, 128 becomes
            // 32896 and 255 becomes 65535. The palette has 3 bytes an entry, without alpha.
            for (unsigned c = 0; c < 3; ++c) map[c * 256 + i] = picture.palette[3 * i + c] * 257u;
        }
        // libtiff copies the three tables, so the vector may end with this block.
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    } else {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                     channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    }
    if (channels == 4) {
        // Unassociated means that the colours are not multiplied by alpha.
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Level 0 turns compression off altogether; with no level given, Deflate runs at libtiff's
    // default.
    const bool compressed = !picture.level_given || picture.level != 0;
    if (compressed) {
        // Set before the quality and the predictor, because libtiff knows those tags only once the
        // codec is chosen.
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        if (picture.level_given) TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, picture.level);
        // Horizontal differencing helps Deflate on samples, not on indices.
        if (!palette) TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    } else {
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    }
    // Strips of about 64 KiB of samples: written as they fill.
    const uint32_t row_bytes = picture.width * channels;
    // An RGB row of 1000 pixels is 3000 bytes, which gives 21 rows a strip. A row of 64 KiB or
    // more gets a strip of its own.
    const uint32_t rows_per_strip = row_bytes >= 65536 ? 1 : 65536 / row_bytes;
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    set_text(tiff, TIFFTAG_ARTIST, picture.artist);
    set_text(tiff, TIFFTAG_IMAGEDESCRIPTION, picture.description);
    set_text(tiff, TIFFTAG_DATETIME, picture.date_time);
    set_text(tiff, TIFFTAG_SOFTWARE, picture.software);
    set_text(tiff, TIFFTAG_DOCUMENTNAME, picture.document_name);
    if (picture.aspect_numerator != 0 && picture.aspect_denominator != 0) {
        // Resolution is pixels per unit, so the fields are crossed: a pixel 2 wide to 1 high gives
        // 1 across and 2 down. Without a unit only the ratio counts.
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(picture.aspect_denominator));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(picture.aspect_numerator));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    }
    return true;
}

// The TIFF written to a seekable descriptor at its start.
bool write_tiff_descriptor(int descriptor, const TiffPicture& picture, PictureWriteError& error) {
    TiffOutput output{descriptor, &error};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        set_write_message(error, "out of memory");
        return false;
    }
    // The handler's context is the error itself, not the TiffOutput that the I/O callbacks
    // receive.
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_tiff_error, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_tiff_warning, nullptr);
    // "w8" asks for BigTIFF with 64-bit offsets; classic TIFF can't address past 4 GiB.
    TIFF* tiff = TIFFClientOpenExt("output", tiff_needs_big_offsets(picture) ? "w8" : "w", &output,
                                   read_nothing, write_all, seek_to, close_nothing, size_of,
                                   nullptr, nullptr, options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        if (error.message[0] == '\0') set_write_message(error, "libtiff cannot start the file");
        return false;
    }
    bool ok = set_fields(tiff, picture);
    std::vector<uint8_t> row(size_t{picture.width} * picture.channels);
    for (uint32_t y = 0; ok && y < picture.height; ++y) {
        if (!picture.rows->next(picture.rows->context, row.data())) {
            error.rows_failed = true;
            ok = false;
        } else if (TIFFWriteScanline(tiff, row.data(), y, 0) != 1) {
            ok = false;
        }
    }
    // TIFFClose returns nothing, so the flush comes first to let a late failure be seen.
    if (ok && TIFFFlush(tiff) != 1) ok = false;
    TIFFClose(tiff);
    // The general text is only for a failure that left no cause of its own.
    if (!ok && error.system_error == 0 && error.message[0] == '\0' && !error.rows_failed) {
        set_write_message(error, "libtiff failed");
    }
    return ok;
}

bool copy_to_stream(int from, FILE* stream, PictureWriteError& error) {
    // Writing the TIFF leaves the position wherever libtiff last wrote, so the copy has to start
    // by rewinding.
    if (lseek(from, 0, SEEK_SET) != 0) {
        error.system_error = errno;
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error.system_error = errno;
            return false;
        }
        if (n == 0) return true;
        if (std::fwrite(buffer, 1, static_cast<size_t>(n), stream) != static_cast<size_t>(n)) {
            error.system_error = errno != 0 ? errno : EIO;
            return false;
        }
    }
}

} // namespace

bool tiff_needs_big_offsets(const TiffPicture& picture) {
    // The first factor is widened so that the whole product is computed in 64 bits.
    const uint64_t samples = uint64_t{picture.width} * picture.height * picture.channels;
    // Deflate's stored blocks add 5 bytes to 64 KiB at worst; the tags and
    // strip tables are well under a megabyte.
    const uint64_t worst = samples + samples / 8192 + (uint64_t{1} << 20);
    // 40000 x 30000 in RGB is 3.6 billion samples, about 3.601 billion with the allowances, and
    // stays classic. With four channels it is 4.8 billion, past 4294967296, and needs BigTIFF.
    return worst >= (uint64_t{1} << 32);
}

bool write_tiff_stream(FILE* stream, const TiffPicture& picture, PictureWriteError& error) {
    error = PictureWriteError{};
    // libtiff writes to the descriptor and bypasses the stream's buffer, so bytes already waiting
    // there must go out first.
    if (std::fflush(stream) != 0) {
        error.system_error = errno;
        return false;
    }
    const int descriptor = fileno(stream);
    struct stat status {};
    // TIFF offsets count from the start of the file and seek_to uses absolute positions. A regular
    // file already at offset 100 therefore goes through the spool, as a pipe does.
    const bool direct = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                        lseek(descriptor, 0, SEEK_CUR) == 0;
    if (direct) return write_tiff_descriptor(descriptor, picture, error);
    const int spool = open_spool_file();
    if (spool < 0) {
        error.system_error = errno;
        return false;
    }
    // The copy starts only after the whole TIFF has been written, so a failed encoding sends
    // nothing to the stream.
    bool ok = write_tiff_descriptor(spool, picture, error) && copy_to_stream(spool, stream, error);
    close(spool);
    if (ok && std::fflush(stream) != 0) {
        error.system_error = errno;
        ok = false;
    }
    return ok;
}

// The sink keeps a pointer to the picture, not a copy, so the picture must outlive it.
PictureSink tiff_sink(const TiffPicture& picture) {
    return PictureSink{const_cast<TiffPicture*>(&picture),
                       [](void* context, FILE* stream, PictureWriteError& error) {
                           return write_tiff_stream(stream, *static_cast<TiffPicture*>(context),
                                                    error);
                       }};
}
