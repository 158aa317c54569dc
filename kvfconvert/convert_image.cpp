#include "convert_image.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "area_text.h"
#include "format_text.h"
#include "kvf_output.h"
#include "netpbm_writer.h"
#include "picture_warnings.h"
#include "png_metadata.h"
#include "run_png.h"
#include "stamp_png.h"
#ifdef KVF_HAVE_TIFF
#include "tiff_writer.h"
#endif

namespace {

// A colour map written as the output's palette: at most 256 entries, every
// pixel's index inside it.  Palette entry j is map entry j; a pixel's
// palette index is its stored index less the map's origin.
struct Palette {
    bool used;
    std::vector<uint8_t> rgba; // `size` entries
    unsigned size;
    uint32_t origin;
    unsigned index_bytes; // 1 or 2, little-endian
};

// The image's rows, decoded as the writer asks for them: in the format the
// output keeps, or as stored indices made into palette indices.
struct ImageRows {
    KvfReader* reader;
    size_t row_bytes;
    KvfStatus status; // of the last kvf_decode_row
    const Palette* palette;
    std::vector<uint8_t> stored; // one row of stored indices
};

uint32_t stored_index(const uint8_t* p, unsigned bytes) {
    return bytes == 1 ? p[0] : uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

bool next_image_row(void* context, uint8_t* row) {
    ImageRows* rows = static_cast<ImageRows*>(context);
    if (rows->palette == nullptr || !rows->palette->used) {
        rows->status = kvf_decode_row(rows->reader, row, rows->row_bytes);
        return rows->status == KVF_OK;
    }
    rows->status = kvf_decode_row(rows->reader, rows->stored.data(), rows->stored.size());
    if (rows->status != KVF_OK) return false;
    const unsigned bytes = rows->palette->index_bytes;
    for (size_t x = 0; x < rows->row_bytes; ++x) {
        row[x] = static_cast<uint8_t>(stored_index(&rows->stored[x * bytes], bytes) -
                                      rows->palette->origin);
    }
    return true;
}

} // namespace

std::string image_failure_text(const KvfReader* reader, KvfStatus status) {
    const KvfFailure failure = kvf_last_failure(reader);
    const KvfHeader* header = kvf_header(reader);
    const unsigned long long offset = failure.offset;
    switch (status) {
    case KVF_NO_IMAGE:
        if (header == nullptr || header->image_type == 0) return "no image data (image type 0)";
        return format_text("the image is empty (%u x %u)", unsigned{header->width},
                           unsigned{header->height});
    case KVF_UNSUPPORTED:
        if (header == nullptr) break;
        if (kvf_interleave(header->image_descriptor) != KVF_INTERLEAVE_NONE) {
            return format_text("image type %u (%s) with interleaved rows is not decoded",
                               unsigned{header->image_type},
                               kvf_image_type_name(header->image_type));
        }
        return format_text("image type %u (%s) at pixel depth %u is not decoded",
                           unsigned{header->image_type}, kvf_image_type_name(header->image_type),
                           unsigned{header->pixel_depth});
    case KVF_TRUNCATED:
        return format_text("the image data runs past the end of the file at offset 0x%08llx "
                           "(%u of %u rows complete)",
                           offset, failure.rows_complete,
                           header != nullptr ? unsigned{header->height} : 0u);
    case KVF_PAST_END: return area_past_end_text(reader, offset);
    case KVF_READ_FAILED:
        return format_text("read error at offset 0x%08llx: %s", offset,
                           system_error_text(failure.system_error).c_str());
    case KVF_FILE_CHANGED:
        return format_text("the file shrank while it was read (at offset 0x%08llx)", offset);
    case KVF_LIMIT_EXCEEDED: return "the image is larger than the decoder may hold (1 GiB)";
    case KVF_NO_MEMORY: return "out of memory";
    default: break;
    }
    return std::string("cannot decode the image: ") + kvf_status_text(status);
}

namespace {

// A file that is not KVF at all, or that could not be read, is not
// decoded: its first error says why.
std::string not_kvf_text(const KvfReader* reader) {
    const KvfProblem* first = kvf_problem(reader, 0);
    const std::string verdict =
        kvf_verdict(reader) == KVF_VERDICT_NOT_KVF ? "not a KVF file" : "unreadable";
    return first != nullptr ? verdict + " (" + first->message + ")" : verdict;
}

// True when the file holds all of an uncompressed image's data (a
// compressed image's data always runs to the end of the file).
bool image_data_is_whole(const KvfReader* reader) {
    for (size_t i = 0; i < kvf_area_count(reader); ++i) {
        const KvfArea* area = kvf_area(reader, i);
        if (area->kind == KVF_AREA_IMAGE_DATA) return area->status == KVF_OK;
    }
    return false;
}

// Decodes every row once, writing nothing: a stream cannot take back what
// it was given, so an image that may not decode whole is tried first, and a
// palette needs every index inside the map before its first row.  With a
// palette the rows are read as stored indices; one outside the map drops
// the palette (the image is then written in colour).
KvfStatus decode_once(KvfReader* reader, KvfPixelFormat format, size_t row_bytes, uint32_t height,
                      Palette& palette) {
    const bool indices = palette.used;
    KvfStatus status =
        kvf_decode_start(reader, KVF_PICTURE_IMAGE, indices ? KVF_PIXELS_STORED : format);
    if (status != KVF_OK) return status;
    const size_t width = indices ? row_bytes : 0;
    std::vector<uint8_t> row(indices          ? width * palette.index_bytes
                             : row_bytes != 0 ? row_bytes
                                              : 1);
    for (uint32_t y = 0; y < height && status == KVF_OK; ++y) {
        status = kvf_decode_row(reader, row.data(), row.size());
        for (size_t x = 0; status == KVF_OK && x < width && palette.used; ++x) {
            const uint32_t index = stored_index(&row[x * palette.index_bytes], palette.index_bytes);
            if (index < palette.origin || index - palette.origin >= palette.size)
                palette.used = false;
        }
    }
    return status;
}

// The palette of a colour-mapped image whose map holds 1 to 256 entries of
// a known size, to be checked against the indices by decode_once.
// `opaque_only`: a palette that cannot carry alpha (TIFF) is not used for a
// map with an entry that is not opaque.
Palette plan_palette(KvfReader* reader, const KvfPictureInfo& info, bool opaque_only) {
    Palette palette{};
    const KvfHeader* header = kvf_header(reader);
    if (!info.color_mapped || header == nullptr || header->color_map_length == 0 ||
        header->color_map_length > 256 || (header->pixel_depth != 8 && header->pixel_depth != 16)) {
        return palette;
    }
    palette.size = header->color_map_length;
    palette.origin = header->color_map_origin;
    palette.index_bytes = header->pixel_depth / 8u;
    palette.rgba.resize(size_t{palette.size} * 4);
    if (kvf_decode_color_map(reader, KVF_PIXELS_RGBA, palette.rgba.data(), palette.rgba.size()) !=
        KVF_OK) {
        return Palette{};
    }
    for (unsigned i = 0; i < palette.size; ++i) {
        uint8_t& alpha = palette.rgba[4 * i + 3];
        if (!info.has_alpha) alpha = 255;
        if (alpha != 255 && opaque_only) return Palette{};
    }
    palette.used = true;
    return palette;
}

// The metadata the outputs carry.
struct ImageMetadata {
    PngMetadata texts;
    std::string tiff_date; // "YYYY:MM:DD HH:MM:SS", or ""
    uint16_t aspect_numerator;
    uint16_t aspect_denominator;
    uint16_t gamma_numerator;
    uint16_t gamma_denominator;
};

void collect_metadata(KvfReader* reader, ImageMetadata& metadata) {
    size_t id_length = 0;
    const uint8_t* image_id = kvf_image_id(reader, &id_length);
    const KvfExtensionArea* extension = kvf_extension(reader);
    collect_png_metadata(extension, image_id, id_length, metadata.texts);
    if (extension == nullptr) return;
    metadata.aspect_numerator = extension->aspect_numerator;
    metadata.aspect_denominator = extension->aspect_denominator;
    metadata.gamma_numerator = extension->gamma_numerator;
    metadata.gamma_denominator = extension->gamma_denominator;
    if (extension->save_month >= 1 && extension->save_month <= 12) {
        metadata.tiff_date =
            format_text("%04u:%02u:%02u %02u:%02u:%02u", unsigned{extension->save_year},
                        unsigned{extension->save_month}, unsigned{extension->save_day},
                        unsigned{extension->save_hour}, unsigned{extension->save_minute},
                        unsigned{extension->save_second});
    }
}

// The PNG text of `keyword`, or null.
const char* text_of(const PngMetadata& texts, const char* keyword) {
    for (size_t i = 0; i < texts.count; ++i) {
        if (std::strcmp(texts.chunks[i].keyword, keyword) == 0) return texts.chunks[i].text;
    }
    return nullptr;
}

StampPicture png_picture(const FormatOptions& options, const ImageMetadata& metadata,
                         uint32_t width, uint32_t height, unsigned channels) {
    StampPicture picture{};
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.texts = metadata.texts.chunks;
    picture.text_count = metadata.texts.count;
    picture.aspect_numerator = metadata.aspect_numerator;
    picture.aspect_denominator = metadata.aspect_denominator;
    picture.gamma_numerator = metadata.gamma_numerator;
    picture.gamma_denominator = metadata.gamma_denominator;
    picture.level_given = options.level_given || options.fast;
    picture.level = options.fast ? 1 : options.level;
    return picture;
}

// Writes the decoded rows in the chosen format.
bool write_rows(OutputRun& run, const FormatOptions& options, OutputFormat format,
                const KvfPictureInfo& info, const Palette& palette, const ImageMetadata& metadata,
                const PictureRowSource& source, const std::string& name, const std::string& path,
                const OutputTarget& target, PictureWriteError& error) {
    const unsigned channels = palette.used ? 1 : info.natural_format;
    if (format == OutputFormat::png) {
        StampPicture picture = png_picture(options, metadata, info.width, info.height, channels);
        picture.rows = &source;
        if (palette.used) {
            picture.palette = palette.rgba.data();
            picture.palette_size = palette.size;
        }
        return write_run_png(run, name, path, target, picture, error);
    }
#ifdef KVF_HAVE_TIFF
    if (format == OutputFormat::tiff) {
        std::vector<uint8_t> rgb;
        TiffPicture picture{};
        picture.width = info.width;
        picture.height = info.height;
        picture.channels = channels;
        if (palette.used) {
            for (unsigned i = 0; i < palette.size; ++i) {
                rgb.insert(rgb.end(), &palette.rgba[4 * i], &palette.rgba[4 * i + 3]);
            }
            picture.palette = rgb.data();
            picture.palette_size = palette.size;
        }
        picture.level_given = options.level_given || options.fast;
        picture.level = options.fast ? 1 : options.level;
        picture.artist = text_of(metadata.texts, "Author");
        picture.description = text_of(metadata.texts, "Comment");
        picture.date_time = metadata.tiff_date.empty() ? nullptr : metadata.tiff_date.c_str();
        picture.software = text_of(metadata.texts, "Software");
        picture.document_name = text_of(metadata.texts, "Title");
        picture.aspect_numerator = metadata.aspect_numerator;
        picture.aspect_denominator = metadata.aspect_denominator;
        picture.rows = &source;
        return write_run_picture(run, name, path, target, "TIFF", tiff_sink(picture), error);
    }
#endif
    NetpbmPicture picture{};
    picture.width = info.width;
    picture.height = info.height;
    picture.channels = channels;
    picture.form = format == OutputFormat::ppm   ? NetpbmForm::ppm
                   : format == OutputFormat::pgm ? NetpbmForm::pgm
                                                 : NetpbmForm::pam;
    picture.flatten = options.flatten;
    picture.rows = &source;
    return write_run_picture(run, name, path, target, format_title(format), netpbm_sink(picture),
                             error);
}

// --partial: the image decoded whole, its complete rows (the first ones
// stored: the top rows of a top-down image, the bottom rows of a bottom-up
// one) kept, the rest fully transparent, written as a PNG with alpha.
bool write_partial(OutputRun& run, const FormatOptions& options, KvfReader* reader,
                   const KvfPictureInfo& info, const std::string& name, const std::string& path,
                   const OutputTarget& target) {
    const unsigned channels = info.natural_format;
    const size_t pixels = size_t{info.width} * info.height;
    std::vector<uint8_t> decoded;
    const size_t bytes = pixels * channels;
    // The decoder's own limit on what it holds guards this allocation.
    KvfStatus status = KVF_NO_MEMORY;
    if (bytes <= (size_t{1} << 30)) {
        decoded.resize(bytes);
        status = kvf_decode(reader, KVF_PICTURE_IMAGE, static_cast<KvfPixelFormat>(channels),
                            decoded.data(), decoded.size(), nullptr);
    } else {
        status = KVF_LIMIT_EXCEEDED;
    }
    if (status != KVF_TRUNCATED && status != KVF_READ_FAILED) {
        report_file(run, name, image_failure_text(reader, status));
        return false;
    }
    const KvfFailure failure = kvf_last_failure(reader);
    const uint32_t complete =
        failure.rows_complete < info.height ? failure.rows_complete : info.height;
    const uint32_t first = info.top_down ? 0 : info.height - complete;
    const unsigned out_channels = channels == 1 ? 2 : 4;
    std::vector<uint8_t> shown(pixels * out_channels, 0);
    for (uint32_t y = first; y < first + complete; ++y) {
        for (uint32_t x = 0; x < info.width; ++x) {
            const size_t i = size_t{y} * info.width + x;
            const uint8_t* p = &decoded[i * channels];
            uint8_t* q = &shown[i * out_channels];
            std::memcpy(q, p, channels == 1 ? 1 : 3);
            q[out_channels - 1] = channels == 4 ? p[3] : 255;
        }
    }
    ImageMetadata metadata{};
    collect_metadata(reader, metadata);
    StampPicture picture = png_picture(options, metadata, info.width, info.height, out_channels);
    picture.pixels = shown.data();
    PictureWriteError error{};
    if (!write_run_png(run, name, path, target, picture, error)) return false;
    const std::string rows_written =
        format_text("%u of %u rows written", unsigned{complete}, unsigned{info.height});
    if (status == KVF_TRUNCATED) {
        report_file(run, name, "image data cut: " + rows_written);
    } else {
        report_file(run, name,
                    format_text("read failed at offset 0x%08llx: %s: ",
                                static_cast<unsigned long long>(failure.offset),
                                system_error_text(failure.system_error).c_str()) +
                        rows_written);
    }
    return true;
}

} // namespace

bool convert_image(OutputRun& run, const FormatOptions& options, OutputFormat format,
                   KvfReader* reader, const std::string& name, const std::string& path,
                   const OutputTarget& target, bool quiet) {
    if (kvf_verdict(reader) >= KVF_VERDICT_NOT_KVF) {
        report_file(run, name, not_kvf_text(reader));
        return false;
    }
    KvfPictureInfo info{};
    KvfStatus status = kvf_picture_info(reader, KVF_PICTURE_IMAGE, &info);
    if (status != KVF_OK) {
        report_file(run, name, image_failure_text(reader, status));
        return false;
    }
    // A temporary file is removed when the image fails half-way; standard
    // output, a FIFO, a device or a file written in place is not: there the
    // image must be known to decode whole before its first byte goes out.
    // An uncompressed image whose data lies whole in the file can only fail
    // by a read error.
    const bool to_stream = writes_standard_output(run) || output_is_written_directly(target);
    const bool whole = image_data_is_whole(reader);
    if (format == OutputFormat::kvf) {
        const KvfHeader* header = kvf_header(reader);
        const size_t stored_row = size_t{info.width} * ((header->pixel_depth + 7u) / 8u);
        Palette none{};
        if (to_stream && (info.compressed || !whole)) {
            status = decode_once(reader, KVF_PIXELS_STORED, stored_row, info.height, none);
            if (status != KVF_OK) {
                report_file(run, name, image_failure_text(reader, status));
                return false;
            }
        }
        return copy_kvf_image(run, options, reader, name, path, target, quiet);
    }
    const bool indexed_output = format == OutputFormat::png || format == OutputFormat::tiff;
    Palette palette{};
    if (indexed_output && !options.rgb && !options.partial) {
        palette = plan_palette(reader, info, format == OutputFormat::tiff);
    }
    const unsigned channels = info.natural_format;
    if ((format == OutputFormat::ppm || format == OutputFormat::pgm) && channels == 4 &&
        !options.flatten) {
        report_file(run, name,
                    std::string("the image has alpha, which ") + format_title(format) +
                        " cannot hold (--flatten composites it on black)");
        return false;
    }
    const KvfPixelFormat decoded = static_cast<KvfPixelFormat>(channels);
    const size_t width = info.width;
    if ((to_stream && info.compressed) || !whole || palette.used ||
        (options.partial && info.compressed)) {
        status = decode_once(reader, decoded, palette.used ? width : width * channels, info.height,
                             palette);
        if (options.partial && (status == KVF_TRUNCATED || status == KVF_READ_FAILED)) {
            return write_partial(run, options, reader, info, name, path, target);
        }
        if (status != KVF_OK) {
            report_file(run, name, image_failure_text(reader, status));
            return false;
        }
    }
    ImageRows rows{reader, palette.used ? width : width * channels, KVF_OK, &palette, {}};
    if (palette.used) rows.stored.resize(width * palette.index_bytes);
    status =
        kvf_decode_start(reader, KVF_PICTURE_IMAGE, palette.used ? KVF_PIXELS_STORED : decoded);
    if (status != KVF_OK) {
        report_file(run, name, image_failure_text(reader, status));
        return false;
    }
    ImageMetadata metadata{};
    collect_metadata(reader, metadata);
    const PictureRowSource source{&rows, next_image_row};
    PictureWriteError error{};
    if (!write_rows(run, options, format, info, palette, metadata, source, name, path, target,
                    error)) {
        if (error.rows_failed) report_file(run, name, image_failure_text(reader, rows.status));
        return false;
    }
    const KvfDecodeWarnings warnings = kvf_decode_warnings(reader);
    const std::string warning =
        colour_index_warning_text(warnings.index_misses, warnings.first_missed_index);
    if (!warning.empty() && !quiet) report_file(run, name, warning);
    return true;
}
