/*
 * Turns a finished FileCheck into text appended to the caller's string: append_json_line writes
 * one JSON object, append_check_line one plain line of path, verdict and messages. Both work from
 * the record alone and derive the verdict from its problem list. Problems are written in the order
 * they stand, so order_problems has to run earlier if errors are to come first. The record's flags
 * and table pointers decide which JSON keys appear. Paths and text fields that are not valid UTF-8
 * get a second key with their bytes in hex, so their exact content is kept.
 */
#include "file_report.h"

#include <cstring>

#include "file_text.h"
#include "image_type.h"
#include "json_writer.h"
#include "kvf/reading.h"
#include "terminal_text.h"

namespace {

const char* const destination_names[4] = {"bottom-left", "bottom-right", "top-left", "top-right"};
const char* const interleave_names[4] = {"none", "two-way", "four-way", "reserved"};

// The length of a text field: its bytes up to the first zero byte within
// the field.
size_t text_length(const char* text, size_t width) {
    // A field may be filled to its last byte with no zero, so the search stops at `width`. In a
    // field of 4 bytes, A, B, zero, C gives 2, and what follows the zero is not reported.
    const void* zero = std::memchr(text, '\0', width);
    return zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : width;
}

void hex_value(JsonWriter& w, const char* text, size_t length) {
    std::string hex;
    append_hex(hex, text, length);
    // Hex digits contain no zero byte, so passing them as a C string loses nothing.
    json_string(w, hex.c_str());
}

// Bytes that are valid UTF-8 are written as that text; any others byte by
// byte as the code points U+0000..U+00FF.  True when they were valid.
bool text_value(JsonWriter& w, const char* text, size_t length) {
    if (is_valid_utf8(text, length)) {
        json_utf8_string(w, text, length);
        return true;
    }
    json_byte_string(w, text, length);
    return false;
}

// A text of `length` bytes, and beside it, when it is not valid UTF-8, the
// key `<key>_hex` holding its bytes in hex.
void text_member(JsonWriter& w, const char* key, const char* text, size_t length) {
    json_key(w, key);
    if (text_value(w, text, length)) return;
    // Without this key a stray byte 0xE9 could not be told from the two-byte UTF-8 form of U+00E9,
    // since both appear as the same character in the text.
    json_key(w, (std::string(key) + "_hex").c_str());
    hex_value(w, text, length);
}

void text_field(JsonWriter& w, const char* key, const char* text, size_t width) {
    text_member(w, key, text, text_length(text, width));
}

// The four comment lines; their bytes in hex as a second array of four
// when any line is not valid UTF-8.
void comment_lines(JsonWriter& w, const KvfExtension& e) {
    json_key(w, "author_comments");
    json_begin_array(w);
    bool all_valid = true;
    for (int line = 0; line < kvf_comment_lines; ++line) {
        const char* text = e.author_comments[line];
        // text_value must stand to the left of &&. The other way round, the first invalid line
        // would stop the calls and the later lines would be missing from the array.
        all_valid = text_value(w, text, text_length(text, kvf_long_text)) && all_valid;
    }
    json_end_array(w);
    if (all_valid) return;
    json_key(w, "author_comments_hex");
    json_begin_array(w);
    // All four lines are repeated, valid ones too, so that the same index means the same line in
    // both arrays.
    for (int line = 0; line < kvf_comment_lines; ++line) {
        const char* text = e.author_comments[line];
        hex_value(w, text, text_length(text, kvf_long_text));
    }
    json_end_array(w);
}

void number_field(JsonWriter& w, const char* key, uint64_t value) {
    json_key(w, key);
    json_number(w, value);
}

// A name that is not valid UTF-8 is written with U+FFFD in place of each
// stray byte, and its exact bytes in hex beside it.
void write_path(JsonWriter& w, const std::string& path) {
    json_key(w, "path");
    json_utf8_string(w, path.data(), path.size());
    if (!is_valid_utf8(path.data(), path.size())) {
        json_key(w, "path_hex");
        hex_value(w, path.data(), path.size());
    }
}

void write_problems(JsonWriter& w, const FileCheck& check) {
    // The key is written for every file; with no problems its array is empty.
    json_key(w, "problems");
    json_begin_array(w);
    for (const CheckProblem& p : check.problems) {
        json_begin_object(w);
        json_key(w, "code");
        json_string(w, p.code);
        json_key(w, "severity");
        json_string(w, severity_name(p.severity));
        json_key(w, "message");
        json_utf8_string(w, p.message.data(), p.message.size());
        json_end_object(w);
    }
    json_end_array(w);
}

void write_header(JsonWriter& w, const KvfHeader& h) {
    json_key(w, "header");
    json_begin_object(w);
    number_field(w, "id_length", h.id_length);
    number_field(w, "color_map_type", h.color_map_type);
    number_field(w, "image_type", h.image_type);
    number_field(w, "color_map_origin", h.color_map_origin);
    number_field(w, "color_map_length", h.color_map_length);
    number_field(w, "color_map_entry_size", h.color_map_entry_size);
    number_field(w, "x_origin", h.x_origin);
    number_field(w, "y_origin", h.y_origin);
    number_field(w, "width", h.width);
    number_field(w, "height", h.height);
    number_field(w, "pixel_depth", h.pixel_depth);
    number_field(w, "image_descriptor", h.image_descriptor);
    // From here on the values are derived from the raw numbers above, which stay in the output
    // beside them.
    json_key(w, "image_type_name");
    json_string(w, image_type_text(h.image_type));
    number_field(w, "attribute_bits", h.image_descriptor & 0x0f);
    json_key(w, "first_pixel_destination");
    // Bits 4 and 5 of the descriptor choose the name: 0x20 gives 2, top-left. The mask keeps the
    // index within the four names.
    json_string(w, destination_names[(h.image_descriptor >> 4) & 3]);
    json_key(w, "interleave");
    // Bits 6 and 7 choose the name: 0x40 gives 1, two-way, and 0xC0 gives 3, reserved.
    json_string(w, interleave_names[(h.image_descriptor >> 6) & 3]);
    json_end_object(w);
}

void write_extension(JsonWriter& w, const KvfExtension& e) {
    json_key(w, "extension");
    json_begin_object(w);
    number_field(w, "extension_size", e.extension_size);
    text_field(w, "author_name", e.author_name, kvf_short_text);
    comment_lines(w, e);
    number_field(w, "save_month", e.save_month);
    number_field(w, "save_day", e.save_day);
    number_field(w, "save_year", e.save_year);
    number_field(w, "save_hour", e.save_hour);
    number_field(w, "save_minute", e.save_minute);
    number_field(w, "save_second", e.save_second);
    text_field(w, "job_name", e.job_name, kvf_short_text);
    number_field(w, "job_hours", e.job_hours);
    number_field(w, "job_minutes", e.job_minutes);
    number_field(w, "job_seconds", e.job_seconds);
    text_field(w, "software_id", e.software_id, kvf_short_text);
    number_field(w, "software_version", e.software_version);
    // Always one character, a zero byte included.
    text_member(w, "software_version_letter", &e.software_version_letter, 1);
    number_field(w, "key_color", e.key_color);
    number_field(w, "aspect_numerator", e.aspect_numerator);
    number_field(w, "aspect_denominator", e.aspect_denominator);
    number_field(w, "gamma_numerator", e.gamma_numerator);
    number_field(w, "gamma_denominator", e.gamma_denominator);
    // The offsets are written as stored, even when they are 0 or the area they point to lies past
    // the end of the file.
    number_field(w, "color_correction_offset", e.color_correction_offset);
    number_field(w, "postage_stamp_offset", e.postage_stamp_offset);
    number_field(w, "scan_line_offset", e.scan_line_offset);
    number_field(w, "alpha_attribute", e.alpha_attribute);
    json_end_object(w);
}

void write_tables(JsonWriter& w, const KvfFileInfo& info) {
    const uint16_t* colors = info.extension.color_correction_table;
    // A null pointer means the table was not loaded, and its key is then left out.
    if (colors != nullptr) {
        json_key(w, "color_correction_table");
        json_begin_array(w);
        for (int i = 0; i < kvf_color_entries; ++i) {
            json_begin_array(w);
            // The table is one flat array with four values for each entry: entry 2 is at indexes 8
            // to 11.
            for (int k = 0; k < 4; ++k) json_number(w, colors[4 * i + k]);
            json_end_array(w);
        }
        json_end_array(w);
    }
    const uint32_t* rows = info.extension.scan_line_table;
    if (rows != nullptr) {
        json_key(w, "scan_line_table");
        json_begin_array(w);
        // The table has one entry for each row of the image, the same count that check_scan_lines
        // uses.
        for (unsigned row = 0; row < info.header.height; ++row) json_number(w, rows[row]);
        json_end_array(w);
    }
}

} // namespace

// Appends to `out` without clearing it, so the lines of several files can be collected in one
// string.
void append_json_line(std::string& out, const std::string& path, const FileCheck& check,
                      bool tables) {
    JsonWriter w = json_writer(out);
    json_begin_object(w);
    write_path(w, path);
    // A file that could not be examined gets only its path, verdict and problems.
    if (check.examined) {
        number_field(w, "size", check.size);
        json_key(w, "format");
        json_string(w, check.extended ? "extended" : "plain");
    }
    json_key(w, "verdict");
    json_string(w, verdict_name(file_verdict(check)));
    write_problems(w, check);
    // A file shorter than the header was examined but has no header to report, so both flags are
    // needed.
    if (check.examined && check.has_header) {
        const KvfFileInfo& info = check.info;
        write_header(w, info.header);
        if (check.has_image_id) {
            // The ID's length is in the header, not in the ID itself; the text still ends at the
            // first zero byte within that length.
            text_field(w, "image_id", reinterpret_cast<const char*>(info.image_id),
                       info.header.id_length);
        }
        const uint8_t type = info.header.image_type;
        // These are the same files that check_plain_size measures, so a size mismatch can be read
        // from `size` and `expected_size`.
        if (!check.extended && type >= 1 && type <= 3) {
            number_field(w, "expected_size", kvf_uncompressed_file_size(info.header));
        }
        if (check.extended) {
            json_key(w, "footer");
            json_begin_object(w);
            number_field(w, "extension_offset", info.footer.extension_offset);
            number_field(w, "developer_offset", info.footer.developer_offset);
            json_end_object(w);
        }
        if (check.has_extension) write_extension(w, info.extension);
        if (check.has_stamp) {
            json_key(w, "postage_stamp");
            json_begin_object(w);
            number_field(w, "width", info.extension.stamp_width);
            number_field(w, "height", info.extension.stamp_height);
            json_end_object(w);
        }
        if (check.has_developer_count) {
            json_key(w, "developer_directory");
            json_begin_object(w);
            number_field(w, "entries", check.developer_entries);
            json_end_object(w);
        }
        // The pointers alone cannot decide this, because the scan-line table is loaded for its
        // check even when no tables were asked for. The colour-correction table appears only if
        // check_source was also told to load it.
        if (tables) write_tables(w, info);
    }
    json_end_object(w);
    out += '\n';
}

namespace {

// Text from outside the program (a name; a folder from the environment in
// a message) with a line break or another control is always escaped, so
// that one file is one line and no name can forge another.
void append_check_text(std::string& out, const std::string& text, bool terminal) {
    if (terminal || has_control_character(text.data(), text.size())) {
        append_terminal_safe(out, text.data(), text.size());
    } else {
        // Text without control characters is passed on byte for byte when the output is not for a
        // terminal, so the name stays exact.
        out += text;
    }
}

} // namespace

void append_check_line(std::string& out, const std::string& path, const FileCheck& check,
                       bool terminal) {
    append_check_text(out, path, terminal);
    out += ": ";
    out += verdict_name(file_verdict(check));
    // The first message follows a colon and the later ones a semicolon, as in "a.kvf: damaged:
    // first; second". With no problems the line ends after the verdict, and a valid file can still
    // have warnings behind it.
    const char* separator = ": ";
    for (const CheckProblem& p : check.problems) {
        out += separator;
        append_check_text(out, p.message, terminal);
        separator = "; ";
    }
    out += '\n';
}
