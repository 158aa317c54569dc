/*
 * Prints the extension area to standard output in a fixed order, leaving out optional lines whose
 * fields are blank or zero. It works only from the FileInfo it is given, so the extension and its
 * tables must be loaded first. Names and comments are fixed-width fields measured by text_length,
 * both for the blank test and for printing. The two table printers do not test their table
 * pointers; print_extension_report does that before it calls them.
 */
#include "classic/extension_report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <kvf/kvf.h>

#include "file_text.h"
#include "terminal_text.h"

namespace {

const char* const month_names[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};
const char month_error_text[] = "Month Error";

// Indexed by the alpha attribute 1..4; 0 and other values are handled apart.
const char* const alpha_lines[5] = {
    nullptr,
    "Alpha Data Undefined and Can Be Ignored",
    "Alpha Data Undefined but Should Be Retained",
    "Useful Alpha Data Present",
    "Pre-Multiplied Alpha Data Present",
};
const char no_alpha_text[] = "No Alpha Data Present";
const char inconsistent_alpha_text[] = "Inconsistent Alpha Data Specification";
const char undefined_alpha_text[] = "Undefined Alpha Attribute Field";

const char title_text[] = "***** Extended KVF Fields *****";
const char version_prefix[] = "Quintovare KVF File Format Version = ";
const char version_2_text[] = "2.0";
const char unknown_version_format[] = "UNKNOWN, extension size = %d\n";
const char author_prefix[] = "Author                             = ";
const char comments_title[] = "Author Comments:";
const char comments_end[] = "[End of Author Comments]";
const char date_prefix[] = "Date Image Saved                   = ";
const char date_format[] = " %02u, %4u at %02u:%02u:%02u\n";
const char job_name_prefix[] = "Job Name/ID                        = ";
const char job_time_format[] = "Job Elapsed Time                   = %02u:%02u:%02u\n";
const char software_id_prefix[] = "Software ID                        = ";
const char software_version_prefix[] = "Software Version                   = ";
const char key_color_format[] =
    "Key Color: 0x%02lx(%ld) Alpha, 0x%02lx(%ld) Red, 0x%02lx(%ld) Green, 0x%02lx(%ld) Blue\n";
const char aspect_format[] = "Pixel Aspect Ratio                 = %f\n";
const char gamma_format[] = "Gamma Correction                   = %f\n";
const char color_correction_offset_format[] = "Color Correction Offset            = 0x%08lx\n";
const char stamp_offset_format[] = "Postage Stamp Offset               = 0x%08lx\n";
const char stamp_size_format[] = "Postage Stamp Width, Height        = %3u, %3u\n";
const char scan_line_offset_format[] = "Scan Line Offset                   = 0x%08lx\n";
const char color_correction_title[] = "Color Correction Table:";
const char color_entry_a_format[] = "Color Entry %3u: 0x%04x(%5u) A, ";
const char color_entry_r_format[] = "0x%04x(%5u) R, ";
const char color_entry_g_format[] = "0x%04x(%5u) G, ";
const char color_entry_b_format[] = "0x%04x(%5u) B\n";
const char scan_line_title[] = "Scan Line Table:";
const char scan_line_entry_format[] = "Scan Line %6u, Offset 0x%08lx(%8d)\n";

// Only this exact size prints as 2.0; 494 or 496 prints as UNKNOWN with its number.
constexpr uint16_t version_2_extension_size = 495;

inline void print_line(const char* text) { std::printf("%s\n", text); }

// Text fields need not hold a zero byte: never print past the field.
inline int text_length(const char* text, size_t width) {
    // In a field of 8 bytes, a zero byte at index 2 gives the length 2; with no zero byte the
    // length is 8.
    const void* zero = std::memchr(text, '\0', width);
    return static_cast<int>(zero ? static_cast<const char*>(zero) - text : width);
}

// A text field and a line end; shown terminal-safe on a terminal.
inline void print_text_line(const char* text, size_t width) {
    print_file_text(stdout, text, static_cast<size_t>(text_length(text, width)));
    std::printf("\n");
}

// The mask drops the bytes above the wanted one, so the result is 0 to 255 and prints the same
// value in hex and in decimal.
inline long key_color_byte(uint32_t key_color, int shift) {
    return static_cast<long>((key_color >> shift) & 0xff);
}

void print_author_comments(const ExtensionInfo& e) {
    // The block hangs on the first line alone.
    if (is_blank_text(e.author_comments[0], KVF_LONG_TEXT)) return;
    print_line(comments_title);
    print_text_line(e.author_comments[0], KVF_LONG_TEXT);
    for (int line = 1; line < KVF_COMMENT_LINES; ++line) {
        if (!is_blank_text(e.author_comments[line], KVF_LONG_TEXT)) {
            print_text_line(e.author_comments[line], KVF_LONG_TEXT);
        }
    }
    print_line(comments_end);
}

} // namespace

// A field that begins with a zero byte has length 0, so the loop does not run and the field counts
// as blank. Bytes after the first zero are not looked at. A character other than a space or tab,
// even a control character, makes the field count as text.
bool is_blank_text(const char* text, size_t width) {
    const int length = text_length(text, width);
    for (int i = 0; i < length; ++i) {
        if (text[i] != ' ' && text[i] != '\t') return false;
    }
    return true;
}

// Month 12 reads index 11; 0 and 13 fail the range test and never reach the array.
void print_month(uint16_t month) {
    std::printf("%s", month >= 1 && month <= 12 ? month_names[month - 1] : month_error_text);
}

// Only attribute 0 is compared with the descriptor: it is consistent when the descriptor has no
// attribute bits. Values 1 to 4 print their line whatever the descriptor says, so 3 gives "Useful
// Alpha Data Present" even with no attribute bits. The tests also keep the index inside
// alpha_lines and away from its null first element.
void print_alpha_attribute(uint8_t alpha_attribute, uint8_t image_descriptor) {
    if (alpha_attribute == 0) {
        print_line(kvf_attribute_bits(image_descriptor) == 0 ? no_alpha_text
                                                             : inconsistent_alpha_text);
    } else if (alpha_attribute <= 4) {
        print_line(alpha_lines[alpha_attribute]);
    } else {
        print_line(undefined_alpha_text);
    }
}

// The table is one flat array of 16-bit values, four to an entry in the order A, R, G, B. It must
// be non-null and hold 4 * color_entries values.
void print_color_correction_table(const FileInfo& info) {
    const uint16_t* table = info.extension.color_correction_table;
    print_line(color_correction_title);
    for (unsigned i = 0; i < color_entries; ++i) {
        // Entry 2 starts at index 8, so its red value is table[9].
        const uint16_t* entry = table + 4 * i;
        std::printf(color_entry_a_format, i, unsigned{entry[0]}, unsigned{entry[0]});
        std::printf(color_entry_r_format, unsigned{entry[1]}, unsigned{entry[1]});
        std::printf(color_entry_g_format, unsigned{entry[2]}, unsigned{entry[2]});
        std::printf(color_entry_b_format, unsigned{entry[3]}, unsigned{entry[3]});
    }
}

// The table must be non-null and hold one offset for each row of the header's height; the loop has
// no other bound. A height of 0 prints the title alone.
void print_scan_line_table(const FileInfo& info) {
    const uint32_t* table = info.extension.scan_line_table;
    print_line(scan_line_title);
    for (unsigned row = 0; row < info.header.height; ++row) {
        // The decimal column is the entry as a signed 32-bit number.
        std::printf(scan_line_entry_format, row, static_cast<unsigned long>(table[row]),
                    static_cast<int>(static_cast<int32_t>(table[row])));
    }
}

// Each part has its own test for being present: text fields must not be blank, the date needs a
// month, the job time needs one part that is not zero, and the tables and the postage stamp need
// an offset. The version, key color and alpha lines are printed in every report.
void print_extension_report(const FileInfo& info) {
    const ExtensionInfo& e = info.extension;
    print_line(title_text);
    std::printf("%s", version_prefix);
    if (e.extension_size == version_2_extension_size) {
        print_line(version_2_text);
    } else {
        std::printf(unknown_version_format, int{e.extension_size});
    }
    if (!is_blank_text(e.author_name, KVF_SHORT_TEXT)) {
        std::printf("%s", author_prefix);
        print_text_line(e.author_name, KVF_SHORT_TEXT);
    }
    print_author_comments(e);
    // The month alone decides whether there is a date line. Month 13 still prints one, with "Month
    // Error" in place of the name, followed by the day, year and time as stored.
    if (e.save_month != 0) {
        std::printf("%s", date_prefix);
        print_month(e.save_month);
        std::printf(date_format, unsigned{e.save_day}, unsigned{e.save_year}, unsigned{e.save_hour},
                    unsigned{e.save_minute}, unsigned{e.save_second});
    }
    if (!is_blank_text(e.job_name, KVF_SHORT_TEXT)) {
        std::printf("%s", job_name_prefix);
        print_text_line(e.job_name, KVF_SHORT_TEXT);
    }
    // One part is enough: 0 hours, 0 minutes and 7 seconds print as 00:00:07.
    if (e.job_hours != 0 || e.job_minutes != 0 || e.job_seconds != 0) {
        std::printf(job_time_format, unsigned{e.job_hours}, unsigned{e.job_minutes},
                    unsigned{e.job_seconds});
    }
    if (!is_blank_text(e.software_id, KVF_SHORT_TEXT)) {
        std::printf("%s", software_id_prefix);
        print_text_line(e.software_id, KVF_SHORT_TEXT);
    }
    if (has_software_version(e.software_version, e.software_version_letter)) {
        // The letter is a text field of one byte: a zero byte is written as
        // it is, and on a terminal it is shown terminal-safe.
        std::printf("%s%s", software_version_prefix,
                    software_version_number(e.software_version).c_str());
        // The letter is a single char with no zero byte after it, so it is passed by address with
        // the length 1 and not as a C string.
        print_file_text(stdout, &e.software_version_letter, 1);
        std::printf("\n");
    }
    // The key color is packed with alpha in the top byte and blue in the lowest: 0xff102030 prints
    // as 0xff(255) Alpha, 0x10(16) Red, 0x20(32) Green, 0x30(48) Blue.
    std::printf(key_color_format, key_color_byte(e.key_color, 24), key_color_byte(e.key_color, 24),
                key_color_byte(e.key_color, 16), key_color_byte(e.key_color, 16),
                key_color_byte(e.key_color, 8), key_color_byte(e.key_color, 8),
                key_color_byte(e.key_color, 0), key_color_byte(e.key_color, 0));
    // A zero on either side leaves the line out, which also keeps the division from having a zero
    // divisor.
    if (e.aspect_numerator != 0 && e.aspect_denominator != 0) {
        std::printf(aspect_format, static_cast<double>(e.aspect_numerator) /
                                       static_cast<double>(e.aspect_denominator));
    }
    // Only the denominator is tested, so a numerator of 0 prints 0.000000. The casts keep the
    // fraction: 22 over 10 prints 2.200000, where integer division would give 2.
    if (e.gamma_denominator != 0) {
        std::printf(gamma_format, static_cast<double>(e.gamma_numerator) /
                                      static_cast<double>(e.gamma_denominator));
    }
    if (e.color_correction_offset != 0) {
        std::printf(color_correction_offset_format,
                    static_cast<unsigned long>(e.color_correction_offset));
        // The offset can be set while no table was loaded. The offset line is then printed alone,
        // since the table printer would read through a null pointer.
        if (e.color_correction_table != nullptr) print_color_correction_table(info);
    }
    // Only the stamp's offset and size are shown, not its pixels.
    if (e.postage_stamp_offset != 0) {
        std::printf(stamp_offset_format, static_cast<unsigned long>(e.postage_stamp_offset));
        std::printf(stamp_size_format, unsigned{e.stamp_width}, unsigned{e.stamp_height});
    }
    if (e.scan_line_offset != 0) {
        std::printf(scan_line_offset_format, static_cast<unsigned long>(e.scan_line_offset));
        // Same rule as for the color correction table: no table in memory, no listing.
        if (e.scan_line_table != nullptr) print_scan_line_table(info);
    }
    print_alpha_attribute(e.alpha_attribute, info.header.image_descriptor);
}
