/*
 * Collects the options that say how output is written, checks them against each other and against
 * -o's name, and settles the format of each output. take_format_option stores one option at a
 * time; format_options_error judges the finished set, so it belongs after the last option.
 * chosen_format then takes -t first, the extension of -o's name second and the kind of input last.
 * The check and the choice read extensions through the same helpers, so they agree on what a name
 * means.
 */
#include "output_format.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// option_to is the letter itself, so -t and --to arrive as the same code. The others start at
// 0x2000, above the range of a character, and cannot collide with a short option.
enum FormatOption {
    option_to = 't',
    option_level = 0x2000,
    option_fast,
    option_rgb,
    option_flatten,
    option_partial,
    option_rle,
    option_uncompressed,
    option_stamp,
    option_no_stamp,
};

struct FormatName {
    const char* name;
    OutputFormat format;
};

// The names -t takes and the extensions that choose a format, in any case.
const FormatName format_names[] = {
    {"png", OutputFormat::png},  {"kvf", OutputFormat::kvf}, {"tiff", OutputFormat::tiff},
    {"tif", OutputFormat::tiff}, {"pam", OutputFormat::pam}, {"ppm", OutputFormat::ppm},
    {"pgm", OutputFormat::pgm},
};
// Wider than the names -t takes: a file called out.zeb is written as KVF, while "-t zeb" is an
// unknown format.
const FormatName extension_names[] = {
    {"png", OutputFormat::png},  {"kvf", OutputFormat::kvf},   {"ozl", OutputFormat::kvf},
    {"pmr", OutputFormat::kvf},  {"hyq", OutputFormat::kvf},   {"zeb", OutputFormat::kvf},
    {"tif", OutputFormat::tiff}, {"tiff", OutputFormat::tiff}, {"pam", OutputFormat::pam},
    {"ppm", OutputFormat::ppm},  {"pgm", OutputFormat::pgm},
};
// Image extensions of formats we do not write: naming one is a mistake.
const char* const foreign_extensions[] = {"jpg", "jpeg", "gif", "bmp", "webp"};

// Fixed when the program is built. Name lookup, extension lookup, the foreign check and the error
// text all ask here, so a build without TIFF refuses it consistently.
bool tiff_written() {
#ifdef KVF_HAVE_TIFF
    return true;
#else
    return false;
#endif
}

// The extension of the name's last component (after its last dot, not a
// leading one), or "".
std::string extension_of(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder, and one right after it starts a hidden
    // name. For "out/a.b/pic" the dot is at 5 and the start at 8, so the result is empty; ".png"
    // has both at 0 and is empty too; "a.b.png" gives "png".
    if (dot == std::string::npos || dot <= start) return std::string();
    return name.substr(dot + 1);
}

// The format the name's extension chooses; automatic for none we know.
OutputFormat format_of_extension(const std::string& extension) {
    for (const FormatName& entry : extension_names) {
        if (strcasecmp(extension.c_str(), entry.name) == 0) {
            // Leaving the loop gives automatic, as for an unknown extension; is_foreign is what
            // makes such a name an error.
            if (entry.format == OutputFormat::tiff && !tiff_written()) break;
            return entry.format;
        }
    }
    return OutputFormat::automatic;
}

bool is_foreign(const std::string& extension) {
    for (const char* foreign : foreign_extensions) {
        if (strcasecmp(extension.c_str(), foreign) == 0) return true;
    }
    const bool tiff =
        strcasecmp(extension.c_str(), "tif") == 0 || strcasecmp(extension.c_str(), "tiff") == 0;
    // Without TIFF support these two extensions would choose no format, and out.tif could end up
    // holding a PNG; counting them as foreign gets the name refused instead.
    return tiff && !tiff_written();
}

// The format of -o's name; automatic for standard output and names without
// a known extension.
OutputFormat format_of_output(const OutputOptions& output) {
    // "-" is standard output, which has no name to read a format from.
    if (!output.to_output || output.output == "-") return OutputFormat::automatic;
    return format_of_extension(extension_of(output.output));
}

bool is_netpbm(OutputFormat format) {
    return format == OutputFormat::pam || format == OutputFormat::ppm ||
           format == OutputFormat::pgm;
}

} // namespace

// The null flag pointers make getopt_long return the code in the last column, which
// take_format_option switches on. The row of zeros is the end mark getopt_long looks for.
const option format_long_options[format_long_option_count] = {
    {"to", required_argument, nullptr, option_to},
    {"level", required_argument, nullptr, option_level},
    {"fast", no_argument, nullptr, option_fast},
    {"rgb", no_argument, nullptr, option_rgb},
    {"flatten", no_argument, nullptr, option_flatten},
    {"partial", no_argument, nullptr, option_partial},
    {"rle", no_argument, nullptr, option_rle},
    {"uncompressed", no_argument, nullptr, option_uncompressed},
    {"stamp", no_argument, nullptr, option_stamp},
    {"no-stamp", no_argument, nullptr, option_no_stamp},
    {nullptr, 0, nullptr, 0},
};

// True means that the option is one of these, even when its value is bad, so the caller has to
// look at `error` as well. False leaves both `options` and `error` untouched.
bool take_format_option(int choice, const char* value, FormatOptions& options, std::string& error) {
    switch (choice) {
    case option_to:
        for (const FormatName& entry : format_names) {
            // In a build without TIFF the tiff rows are passed over, and the name reaches the
            // error below, whose list leaves it out as well.
            if (strcasecmp(value, entry.name) == 0 &&
                (entry.format != OutputFormat::tiff || tiff_written())) {
                options.to = entry.format;
                return true;
            }
        }
        error = std::string("unknown output format '") + value + "' (png, kvf, " +
                (tiff_written() ? "tiff, " : "") + "pam, ppm or pgm)";
        return true;
    case option_level: {
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old value would
        // make a good level look bad.
        errno = 0;
        const long level = std::strtol(value, &end, 10);
        // Each test stops a different input: "" or "x" has no digits, "7x" has text left over, a
        // huge number sets errno, and "-1" or "12" is out of range.
        if (end == value || *end != '\0' || errno != 0 || level < 0 || level > 9) {
            error = std::string("--level takes 0 to 9, not '") + value + "'";
            return true;
        }
        // Kept apart from the value, because 0 is a valid level and cannot mean "not given".
        options.level_given = true;
        options.level = static_cast<int>(level);
        return true;
    }
    // The switches are only recorded here. Conflicts wait for format_options_error, so the order
    // on the command line makes no difference.
    case option_fast: options.fast = true; return true;
    case option_rgb: options.rgb = true; return true;
    case option_flatten: options.flatten = true; return true;
    case option_partial: options.partial = true; return true;
    case option_rle: options.rle = true; return true;
    case option_uncompressed: options.uncompressed = true; return true;
    case option_stamp: options.stamp = true; return true;
    case option_no_stamp: options.no_stamp = true; return true;
    default: return false;
    }
}

// Returns the line to print, or an empty string when the options fit together. The first problem
// found is the one reported.
std::string format_options_error(const FormatOptions& options, const OutputOptions& output) {
    if (output.to_output && output.output != "-") {
        const std::string extension = extension_of(output.output);
        // Refused even when -t names a format, so "-t png -o a.jpg" is an error.
        if (is_foreign(extension)) {
            return "kvfconvert does not write ." + extension + " files (" + output.output + ")";
        }
        const OutputFormat named = format_of_extension(extension);
        // Both sides must be known to clash: "-t png -o a.kvf" is refused, while "-t png -o a.dat"
        // passes because .dat chooses nothing.
        if (options.to != OutputFormat::automatic && named != OutputFormat::automatic &&
            named != options.to) {
            return std::string("-t ") + format_title(options.to) + " contradicts the name " +
                   output.output;
        }
    }
    if (options.fast && options.level_given) return "--fast and --level cannot be used together";
    if (options.rle && options.uncompressed)
        return "--rle and --uncompressed cannot be used together";
    if (options.stamp && options.no_stamp) return "--stamp and --no-stamp cannot be used together";
    // What a format does not take, when the command line says the format;
    // when the inputs decide it, each option holds for the formats that
    // take it.
    OutputFormat format = options.to;
    if (format == OutputFormat::automatic) format = format_of_output(output);
    // With the format left to the inputs, one run may write several, so no option can be called
    // out of place yet.
    if (format == OutputFormat::automatic) return std::string();
    const char* title = format_title(format);
    const bool kvf_options =
        options.rle || options.uncompressed || options.stamp || options.no_stamp;
    // --fast together with --level was refused above, so testing fast is enough to name the option
    // that was given.
    if ((options.level_given || options.fast) &&
        (format == OutputFormat::kvf || is_netpbm(format))) {
        return std::string(options.fast ? "--fast" : "--level") +
               " is for PNG and TIFF output, not " + title;
    }
    if (kvf_options && format != OutputFormat::kvf) {
        return std::string("--rle, --uncompressed, --stamp and --no-stamp are for KVF output, "
                           "not ") +
               title;
    }
    if (options.flatten && format == OutputFormat::kvf) {
        return "--flatten is for PNG, TIFF, PAM, PPM and PGM output, not KVF";
    }
    if (options.rgb && format != OutputFormat::png && format != OutputFormat::tiff) {
        return std::string("--rgb is for PNG and TIFF output, not ") + title;
    }
    if (options.partial && format != OutputFormat::png) {
        return std::string("--partial is for PNG output, not ") + title;
    }
    return std::string();
}

// With no -t, "-o a.tif" gives TIFF in a build that writes it. With "-o -" the input decides: a
// PNG becomes KVF and a KVF file becomes PNG. A PNG input can still get another format through -t
// or the name; convert_png_file reports that.
OutputFormat chosen_format(const FormatOptions& options, const OutputOptions& output,
                           bool input_is_png) {
    if (options.to != OutputFormat::automatic) return options.to;
    const OutputFormat named = format_of_output(output);
    if (named != OutputFormat::automatic) return named;
    return input_is_png ? OutputFormat::kvf : OutputFormat::png;
}

const char* format_ending(OutputFormat format) {
    switch (format) {
    case OutputFormat::kvf: return ".kvf";
    case OutputFormat::tiff: return ".tif";
    case OutputFormat::pam: return ".pam";
    case OutputFormat::ppm: return ".ppm";
    case OutputFormat::pgm: return ".pgm";
    // Also covers automatic, which has no ending of its own.
    default: return ".png";
    }
}

const char* format_title(OutputFormat format) {
    switch (format) {
    case OutputFormat::kvf: return "KVF";
    case OutputFormat::tiff: return "TIFF";
    case OutputFormat::pam: return "PAM";
    case OutputFormat::ppm: return "PPM";
    case OutputFormat::pgm: return "PGM";
    default: return "PNG";
    }
}

bool starts_as_png(const unsigned char* bytes, size_t length) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The length is tested first, so memcmp does not read past a shorter input; taken_as_png
    // passes the true size when fewer than 8 bytes came in.
    return length >= 8 && std::memcmp(bytes, signature, 8) == 0;
}
