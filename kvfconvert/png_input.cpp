/*
 * Reads a PNG through libpng and hands its records and pixels to a KvfWriter. convert_png creates
 * the libpng structures, read_png_header settles the row layout, and write_run_kvf is given
 * fill_from_png as a callback, which sets the image records before it writes pixels. PngSource
 * carries the layout and the libpng error text between these steps. libpng errors come back by
 * longjmp, so the functions that read each set their own jump point and keep objects with
 * destructors out of their frames. Warnings about texts gather in PngConversion and are reported
 * after the writing.
 */
#include "png_input.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "file_text.h"
#include "format_text.h"
#include "kvf_output.h"

namespace {

// The longest text that fits a field of `width` bytes with its zero byte,
// cut at a UTF-8 boundary (bytes that are not UTF-8 are cut anywhere).
size_t fitting_length(const char* text, size_t length, size_t limit) {
    if (length <= limit) return length;
    if (!is_valid_utf8(text, length)) return limit;
    size_t cut = 0;
    // Steps over whole sequences and stops before the one that would pass the limit: with limit 4,
    // three ASCII letters and a two-byte character give 3, not 4.
    while (cut < limit) {
        const size_t n =
            utf8_sequence_length(reinterpret_cast<const unsigned char*>(text) + cut, length - cut);
        if (n == 0 || cut + n > limit) break;
        cut += n;
    }
    return cut;
}

// `width` must be at least 1: one byte is kept back for the terminating zero. `name` serves only
// the warning, which must end in a newline because convert_png splits the warnings there.
void set_field(char* field, size_t width, const char* name, const char* text, size_t length,
               std::string& warnings) {
    const size_t kept = fitting_length(text, length, width - 1);
    if (kept < length) {
        warnings += format_text("warning: the text for %s is longer than its %u bytes: cut\n", name,
                                unsigned(width - 1));
    }
    // Clearing the whole field first supplies the terminating zero and leaves nothing of an
    // earlier, longer text behind the new one.
    std::memset(field, 0, width);
    std::memcpy(field, text, kept);
}

// False for an empty string, so that "4." or ".10" is not taken for a version.
bool all_digits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// "ID 4.10b": the last word a version as kvfinfo prints it (number, dot,
// remainder below 100, an optional letter) is taken off the ID.
void take_software(const std::string& text, KvfExtensionArea& extension, std::string& warnings) {
    std::string id = text;
    const size_t space = text.rfind(' ');
    const std::string word = space == std::string::npos ? text : text.substr(space + 1);
    std::string number = word;
    char letter = '\0';
    // One trailing character that is not a digit is split off as the letter, whatever it is; it
    // counts only if the rest then parses as a version.
    if (!number.empty() && !(number.back() >= '0' && number.back() <= '9')) {
        letter = number.back();
        number.pop_back();
    }
    const size_t dot = number.find('.');
    if (dot != std::string::npos) {
        const std::string major = number.substr(0, dot);
        const std::string minor = number.substr(dot + 1);
        if (all_digits(major) && all_digits(minor) && major.size() <= 3 && minor.size() <= 2) {
            // The version is stored as major * 100 + minor: "4.10b" becomes 410 with the letter
            // 'b'.
            const unsigned long version = std::strtoul(major.c_str(), nullptr, 10) * 100 +
                                          std::strtoul(minor.c_str(), nullptr, 10);
            // Three major digits can still exceed the 16-bit field: 655.35 gives 65535 and fits,
            // 655.36 does not. A word refused here stays part of the ID.
            if (version <= 65535) {
                extension.software_version = static_cast<uint16_t>(version);
                extension.software_version_letter = letter;
                // A text that is nothing but a version leaves the ID empty.
                id = space == std::string::npos ? std::string() : text.substr(0, space);
            }
        }
    }
    set_field(extension.software_id, KVF_SHORT_TEXT, "the software ID", id.data(), id.size(),
              warnings);
}

void take_comment(const char* text, size_t length, KvfExtensionArea& extension,
                  std::string& warnings) {
    size_t line = 0;
    size_t start = 0;
    // `start` may equal `length`, so an empty text still writes one empty line, and a newline at
    // the end opens an empty last line if there is room.
    while (start <= length && line < KVF_COMMENT_LINES) {
        const void* end = std::memchr(text + start, '\n', length - start);
        const size_t stop =
            end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : length;
        const std::string name = format_text("comment line %u", unsigned(line + 1));
        set_field(extension.author_comments[line], KVF_LONG_TEXT, name.c_str(), text + start,
                  stop - start, warnings);
        ++line;
        if (end == nullptr) return;
        start = stop + 1;
    }
    // Reached only when the lines ran out after a newline. If that newline ended the text, start
    // equals length and nothing was lost, so there is no warning.
    if (start < length) warnings += "warning: the comment has more than 4 lines: the rest is cut\n";
}

// Matches the exact English abbreviation, capital included; 0 means no month, which
// take_creation_time relies on.
int month_of(const std::string& name) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (name == months[i]) return i + 1;
    }
    return 0;
}

// What libpng read of the PNG, and how its rows come out: 8 bits a sample,
// grey (1), grey and alpha expanded to RGBA (4), RGB (3), RGBA (4) or
// palette indices (1).
struct PngSource {
    png_structp png;
    png_infop info;
    FILE* input;
    char message[160];
    uint32_t width;
    uint32_t height;
    int color_type; // as read, before the expansion of grey and alpha
    bool interlaced;
    bool sixteen_bits;
    unsigned channels;
    // This pointer and `alpha` refer to memory libpng owns, valid until convert_png destroys the
    // read structure.
    png_colorp palette;
    int palette_size;
    png_bytep alpha; // tRNS of a palette
    int alpha_count;
};

// libpng requires that an error handler does not return. The jump lands in the latest setjmp,
// whose function must still be running; the text is kept, cut to 159 characters, for the report.
void on_read_error(png_structp png, png_const_charp text) {
    PngSource* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->message, sizeof source->message, "%s", text);
    png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing its warnings to stderr, as its default one does.
void on_read_warning(png_structp, png_const_charp) {}

// The header and the transforms; nothing with a destructor in this frame.
bool read_png_header(PngSource& source) {
    png_structp png = source.png;
    png_infop info = source.info;
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, source.input);
    // The limits of a KVF file: 65535 pixels each way.
    png_set_user_limits(png, 65535, 65535);
    png_read_info(png, info);
    source.width = png_get_image_width(png, info);
    source.height = png_get_image_height(png, info);
    source.color_type = png_get_color_type(png, info);
    source.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    source.sixteen_bits = png_get_bit_depth(png, info) == 16;
    if (source.sixteen_bits) png_set_strip_16(png);
    // Samples of 1, 2 or 4 bits get a byte each but keep their values, which is right for palette
    // indices; grey also needs the scaling to 0..255 requested below.
    png_set_packing(png);
    if (source.color_type == PNG_COLOR_TYPE_PALETTE) {
        png_get_PLTE(png, info, &source.palette, &source.palette_size);
        if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
            png_get_tRNS(png, info, &source.alpha, &source.alpha_count, nullptr);
        }
        source.channels = 1;
    } else {
        if (source.color_type == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
        // A transparent colour in tRNS counts as alpha just like a real alpha channel, since the
        // transform above turns it into one.
        const bool alpha = (source.color_type & PNG_COLOR_MASK_ALPHA) != 0 ||
                           png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        const bool colour = (source.color_type & PNG_COLOR_MASK_COLOR) != 0;
        if (alpha && !colour) png_set_gray_to_rgb(png);
        source.channels = alpha ? 4 : colour ? 3 : 1;
    }
    if (source.interlaced) png_set_interlace_handling(png);
    // The transforms must all be requested before this call, which applies them to the row size
    // that the next line reads.
    png_read_update_info(png, info);
    // Callers size their buffers as width * channels, so any other row size is refused. No libpng
    // message exists then, and convert_png reports "unexpected layout".
    return png_get_rowbytes(png, info) == size_t{source.width} * source.channels;
}

// Continues from the row where the previous call stopped. The jump point has to be set again on
// every call, because the one set before belongs to a function that has returned.
bool read_png_rows(PngSource& source, uint8_t* rows, uint32_t count, size_t row_bytes) {
    if (setjmp(png_jmpbuf(source.png)) != 0) return false;
    for (uint32_t y = 0; y < count; ++y) png_read_row(source.png, rows + y * row_bytes, nullptr);
    return true;
}

bool read_png_image(PngSource& source, uint8_t* pixels, size_t row_bytes) {
    if (setjmp(png_jmpbuf(source.png)) != 0) return false;
    // Asked again here for its result, the number of passes: 7 for an interlaced PNG.
    const int passes = png_set_interlace_handling(source.png);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < source.height; ++y) {
            // Each pass adds its pixels to those already in the row, so the buffer must keep its
            // contents from one pass to the next.
            png_read_row(source.png, pixels + y * row_bytes, nullptr);
        }
    }
    return true;
}

// What fill_from_png gets through its untyped context. The pointers are borrowed from convert_png
// and must outlive the write; `warnings` is filled during it.
struct PngConversion {
    const FormatOptions* options;
    PngSource* source;
    OutputRun* run;
    const std::string* name;
    std::string warnings;
};

// Sets `reported` along with the message, which tells a libpng failure apart from a writer
// failure, where fill_from_png returns false with it untouched.
bool png_failed(PngConversion& c, bool& reported) {
    report_file(*c.run, *c.name, std::string("cannot read the PNG: ") + c.source->message);
    reported = true;
    return false;
}

// Runs before any row is written: the image first, then colour map, image ID and extension area.
// False means the writer refused one of them.
bool set_png_records(PngConversion& c, KvfWriter* writer) {
    PngSource& source = *c.source;
    const FormatOptions& options = *c.options;
    const bool run_length = !options.uncompressed;
    const bool palette = source.color_type == PNG_COLOR_TYPE_PALETTE;
    const bool palette_alpha = palette && source.alpha_count > 0;
    KvfWriteImage image;
    kvf_write_image_init(&image);
    image.width = source.width;
    image.height = source.height;
    // Top row first, as the PNG gives its rows: written as they come, with
    // nothing spooled.
    image.first_pixel = KVF_TOP_LEFT;
    if (palette) {
        // Run-length output is the default; --uncompressed selects the second type of each pair.
        image.image_type = run_length ? 9 : 1;
        image.pixel_depth = 8;
        image.attribute_bits = palette_alpha ? 8 : 0;
    } else if (source.channels == 1) {
        image.image_type = run_length ? 11 : 3;
        image.pixel_depth = 8;
    } else {
        image.image_type = run_length ? 10 : 2;
        image.pixel_depth = source.channels == 4 ? 32 : 24;
        image.attribute_bits = source.channels == 4 ? 8 : 0;
    }
    if (!options.no_stamp) image.flags |= KVF_WRITE_STAMP;
    if (kvf_writer_set_image(writer, &image) != KVF_OK) return false;
    if (palette) {
        std::vector<uint8_t> entries;
        for (int i = 0; i < source.palette_size; ++i) {
            const png_color& colour = source.palette[i];
            entries.insert(entries.end(), {colour.red, colour.green, colour.blue});
            // tRNS may list fewer entries than the palette has; the remaining ones are opaque,
            // hence 255.
            entries.push_back(i < source.alpha_count ? source.alpha[i] : 255);
        }
        // The entries are passed as four bytes each even when the map is stored at 24 bits, so the
        // source format stays RGBA in both cases.
        if (kvf_writer_set_color_map(writer, 0, static_cast<uint32_t>(source.palette_size),
                                     palette_alpha ? 32 : 24, KVF_PIXELS_RGBA, entries.data(),
                                     entries.size()) != KVF_OK) {
            return false;
        }
    }
    PngTextFields fields{};
    png_textp texts = nullptr;
    const int count = png_get_text(source.png, source.info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        // libpng keeps the length of an iTXt text in itxt_length and leaves text_length at 0 for
        // it, so the wrong field would lose the text.
        const bool international = texts[i].compression == PNG_ITXT_COMPRESSION_NONE ||
                                   texts[i].compression == PNG_ITXT_COMPRESSION_zTXt;
        take_png_text(texts[i].key, texts[i].text,
                      international ? texts[i].itxt_length : texts[i].text_length, fields,
                      c.warnings);
    }
    KvfExtensionArea& extension = fields.extension;
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    // Only the ratio matters, so the unit is not used, and zero densities are skipped before the
    // division. With x = 2000 and y = 1000 the aspect is 1/2.
    if (png_get_pHYs(source.png, source.info, &x, &y, &unit) != 0 && x != 0 && y != 0) {
        // A pixel's width to height is the vertical density to the horizontal.
        nearest_fraction(double(y) / double(x), extension.aspect_numerator,
                         extension.aspect_denominator);
    }
    png_fixed_point gamma = 0;
    // A stored 50000 gives 100000 / 50000 = 2, written as 2/1; a stored 45455 gives 20000/9091.
    if (png_get_gAMA_fixed(source.png, source.info, &gamma) != 0 && gamma > 0) {
        // gAMA holds the file gamma's inverse, times 100000.
        nearest_fraction(100000.0 / double(gamma), extension.gamma_numerator,
                         extension.gamma_denominator);
    }
    // The same cases that set attribute_bits to 8 above; the two must stay in step.
    if (source.channels == 4 || palette_alpha) extension.alpha_attribute = 3;
    if (!fields.image_id.empty() &&
        kvf_writer_set_image_id(writer, fields.image_id.data(), fields.image_id.size()) != KVF_OK) {
        return false;
    }
    return kvf_writer_set_extension(writer, &extension) == KVF_OK;
}

bool fill_from_png(void* context, KvfWriter* writer, bool& reported) {
    PngConversion& c = *static_cast<PngConversion*>(context);
    PngSource& source = *c.source;
    if (!set_png_records(c, writer)) return false;
    // The palette is tested first because its rows also have one channel and would otherwise be
    // passed as grey.
    const KvfPixelFormat format = source.color_type == PNG_COLOR_TYPE_PALETTE ? KVF_PIXELS_STORED
                                  : source.channels == 1                      ? KVF_PIXELS_GREY
                                  : source.channels == 3                      ? KVF_PIXELS_RGB
                                                                              : KVF_PIXELS_RGBA;
    const size_t row_bytes = size_t{source.width} * source.channels;
    if (source.interlaced) {
        // Every pass fills the whole picture: held whole, under the
        // reader's default limit of what an image may take.
        const uint64_t bytes = uint64_t{row_bytes} * source.height;
        // Computed in 64 bits, since 65535 rows of 262140 bytes overflow 32. Exactly 1 GiB, such
        // as 16384 by 16384 RGBA, is still accepted.
        if (bytes > (uint64_t{1} << 30)) {
            report_file(*c.run, *c.name, "the interlaced PNG is larger than may be held (1 GiB)");
            reported = true;
            return false;
        }
        std::vector<uint8_t> pixels(static_cast<size_t>(bytes));
        if (!read_png_image(source, pixels.data(), row_bytes)) return png_failed(c, reported);
        return kvf_writer_write_rows(writer, format, pixels.data(), pixels.size(), source.height) ==
               KVF_OK;
    }
    // A block of rows at a time.
    const uint32_t block = row_bytes >= 65536 ? 1 : static_cast<uint32_t>(65536 / row_bytes);
    // Blocks hold about 64 KiB and at least one row, so the loop always advances: 1000 RGB pixels
    // take 3000 bytes a row, which gives 21 rows.
    std::vector<uint8_t> rows(row_bytes * block);
    for (uint32_t y = 0; y < source.height; y += block) {
        // The last block may be short: with 100 rows in blocks of 21, the one starting at row 84
        // has 16.
        const uint32_t count = source.height - y < block ? source.height - y : block;
        if (!read_png_rows(source, rows.data(), count, row_bytes)) return png_failed(c, reported);
        if (kvf_writer_write_rows(writer, format, rows.data(), row_bytes * count, count) !=
            KVF_OK) {
            return false;
        }
    }
    return true;
}

} // namespace

bool convert_png(OutputRun& run, const FormatOptions& options, FILE* input, const std::string& name,
                 const std::string& path, const OutputTarget& target, bool quiet) {
    // Zeroed so that an empty message, no palette and no alpha entries are the starting state.
    // libpng keeps this object's address for its error handler.
    PngSource source{};
    source.input = input;
    source.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_read_error, on_read_warning);
    source.info = source.png != nullptr ? png_create_info_struct(source.png) : nullptr;
    // One test covers both failures, as `info` is also null when `png` could not be created.
    if (source.info == nullptr) {
        png_destroy_read_struct(&source.png, nullptr, nullptr);
        report_file(run, name, "out of memory");
        return false;
    }
    bool ok = false;
    if (!read_png_header(source)) {
        report_file(run, name,
                    std::string("cannot read the PNG: ") +
                        (source.message[0] != '\0' ? source.message : "unexpected layout"));
    } else {
        PngConversion conversion{&options, &source, &run, &name, std::string()};
        if (source.sixteen_bits && !quiet) {
            report_file(run, name, "warning: 16-bit samples reduced to 8 bits");
        }
        ok = write_run_kvf(run, name, path, target, KvfFill{&conversion, fill_from_png});
        // The warnings of the texts, each on its own line.
        size_t start = 0;
        // Every warning must end in a newline: without one, find returns npos, end + 1 wraps to 0
        // and the loop would start over.
        while (!quiet && start < conversion.warnings.size()) {
            const size_t end = conversion.warnings.find('\n', start);
            report_file(run, name, conversion.warnings.substr(start, end - start));
            start = end + 1;
        }
    }
    // Also frees the palette and texts libpng owns, so it comes after the conversion. `input` is
    // left open for the caller.
    png_destroy_read_struct(&source.png, &source.info, nullptr);
    return ok;
}

bool take_creation_time(const std::string& text, KvfExtensionArea& extension) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0;
    int used = 0;
    bool taken = false;
    // %n is not counted in the result, so six conversions mean the minutes were read, and `used`
    // is the offset just after them. %c accepts any character, hence the separator test.
    if (std::sscanf(text.c_str(), "%4u-%2u-%2u%c%2u:%2u%n", &year, &month, &day, &separator, &hour,
                    &minute, &used) == 6 &&
        (separator == 'T' || separator == ' ')) {
        // For "2024-05-06T07:08:09" `used` is 16, where the second colon stands. At the end of the
        // text this reads the string's zero byte, and the seconds stay 0.
        if (text[static_cast<size_t>(used)] == ':') {
            std::sscanf(text.c_str() + used, ":%2u", &second);
        }
        taken = true;
    } else {
        char weekday[4] = {}, month_name[4] = {};
        if (std::sscanf(text.c_str(), "%3s, %2u %3s %4u %2u:%2u:%2u", weekday, &day, month_name,
                        &year, &hour, &minute, &second) == 7) {
            month = static_cast<unsigned>(month_of(month_name));
            taken = month != 0;
        }
    }
    // Second 60 is allowed for leap seconds. The extension is written only past this test, so a
    // refused text leaves it unchanged.
    if (!taken || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60) {
        return false;
    }
    extension.save_year = static_cast<uint16_t>(year);
    extension.save_month = static_cast<uint16_t>(month);
    extension.save_day = static_cast<uint16_t>(day);
    extension.save_hour = static_cast<uint16_t>(hour);
    extension.save_minute = static_cast<uint16_t>(minute);
    extension.save_second = static_cast<uint16_t>(second);
    return true;
}

// Keywords must match exactly, and others are ignored without a warning. has_fields is set only
// when the end is reached, so neither a Description nor a refused Creation Time sets it.
void take_png_text(const char* keyword, const char* text, size_t length, PngTextFields& fields,
                   std::string& warnings) {
    KvfExtensionArea& e = fields.extension;
    const std::string key = keyword;
    if (key == "Author") {
        set_field(e.author_name, KVF_SHORT_TEXT, "the author name", text, length, warnings);
    } else if (key == "Comment") {
        take_comment(text, length, e, warnings);
    } else if (key == "Creation Time") {
        if (!take_creation_time(std::string(text, length), e)) {
            warnings += "warning: the Creation Time is neither ISO 8601 nor RFC 1123: left out\n";
            return;
        }
    } else if (key == "Software") {
        take_software(std::string(text, length), e, warnings);
    } else if (key == "Title") {
        set_field(e.job_name, KVF_SHORT_TEXT, "the job name", text, length, warnings);
    } else if (key == "Description") {
        // The image ID is a string with its own length, so all 255 bytes are usable, with none
        // kept for a zero byte.
        const size_t kept = fitting_length(text, length, 255);
        if (kept < length)
            warnings += "warning: the text for the image ID is longer than its 255 bytes: cut\n";
        fields.image_id.assign(text, kept);
        return;
    } else {
        return;
    }
    fields.has_fields = true;
}

bool nearest_fraction(double value, uint16_t& numerator, uint16_t& denominator) {
    // Written as a negation so that NaN is refused too. The outputs are untouched on false.
    if (!(value > 0) || !std::isfinite(value)) return false;
    // Every denominator in range with its nearest numerator: the closest
    // fraction wins, the smallest terms among equals.
    double best_error = INFINITY;
    uint32_t best_n = 1, best_d = 1;
    for (uint32_t d = 1; d <= 65535; ++d) {
        const double n = std::floor(value * d + 0.5);
        // The numerator grows with d, so once it is too large the search can end, while one below
        // 1 may still come into range.
        if (n < 1 || n > 65535) {
            if (n > 65535) break;
            continue;
        }
        const double error = std::fabs(n / d - value);
        // A strict comparison keeps the smaller denominator on a tie. For 0.75, 1/1 and then 2/3
        // are kept until 3/4 is exact and ends the search.
        if (error < best_error) {
            best_error = error;
            best_n = static_cast<uint32_t>(n);
            best_d = d;
            if (error == 0) break;
        }
    }
    if (best_error == INFINITY) {
        // Below 1/65535 or above 65535: the nearest end of the range.
        best_n = value > 1 ? 65535 : 1;
        // So 70000 becomes 65535/1 and 0.000001 becomes 1/65535.
        best_d = value > 1 ? 1 : 65535;
    }
    numerator = static_cast<uint16_t>(best_n);
    denominator = static_cast<uint16_t>(best_d);
    return true;
}
