/*
 * Turns a filled-in FileCheck into one line of output, either a JSON object or a check line. The
 * JSON form goes front to back through a JsonWriter onto the end of `out`, so the order of the
 * calls here is the order of the keys. Small helpers write one kind of value each, the section
 * writers build the header, extension and tables from them, and append_json_line decides which
 * sections appear. Path, verdict and problems are written for every file, while the rest depends
 * on what the reader can supply. Both forms take their verdict from file_verdict, so they agree on
 * it.
 */
#include "batch/file_report.h"

#include <cstring>

#include "file_text.h"
#include "batch/json_writer.h"
#include "reader/reading.h"
#include "terminal_text.h"

namespace {

// Indexed directly by the results of kvf_first_pixel and kvf_interleave in write_header, with no
// range check, so the order of the names has to follow those functions' values 0 to 3.
const char* const destination_names[4] = {"bottom-left", "bottom-right", "top-left", "top-right"};
const char* const interleave_names[4] = {"none", "two-way", "four-way", "reserved"};
// The colour-correction table: A, R, G, B for each of 256 entries.
constexpr int color_correction_entries = 256;

// The length of a text field: its bytes up to the first zero byte within
// the field.
size_t text_length(const char* text, size_t width) {
    // The search stops at `width`, so a field filled to its last byte with no zero is still read
    // within bounds and gives the full width. For example "ab\0cd" with width 5 gives 2, and
    // "abcde" gives 5.
    const void* zero = std::memchr(text, '\0', width);
    return zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : width;
}

// Hex digits are plain ASCII with no zero byte, which is what json_string needs. A length of 0
// gives an empty string.
void hex_value(JsonWriter& w, const char* text, size_t length) {
    std::string hex;
    append_hex(hex, text, length);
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
    // The hex key is what tells the two readings apart: a lone byte e9 is shown as U+00E9, exactly
    // as the valid pair c3 a9 is, and only the first gets `<key>_hex`.
    if (text_value(w, text, length)) return;
    json_key(w, (std::string(key) + "_hex").c_str());
    hex_value(w, text, length);
}

// For fixed-width fields: whatever follows the first zero byte is left out of both the text and
// its hex.
void text_field(JsonWriter& w, const char* key, const char* text, size_t width) {
    text_member(w, key, text, text_length(text, width));
}

// The four comment lines; their bytes in hex as a second array of four
// when any line is not valid UTF-8.
void comment_lines(JsonWriter& w, const KvfExtensionArea& e) {
    json_key(w, "author_comments");
    json_begin_array(w);
    bool all_valid = true;
    for (int line = 0; line < KVF_COMMENT_LINES; ++line) {
        const char* text = e.author_comments[line];
        // text_value stands on the left of && so that it runs for every line. The other way round,
        // the first invalid line would stop the later ones from being written and the array would
        // come out short.
        all_valid = text_value(w, text, text_length(text, KVF_LONG_TEXT)) && all_valid;
    }
    json_end_array(w);
    if (all_valid) return;
    json_key(w, "author_comments_hex");
    json_begin_array(w);
    // All the lines are repeated in hex, valid ones too, so that an index means the same line in
    // both arrays.
    for (int line = 0; line < KVF_COMMENT_LINES; ++line) {
        const char* text = e.author_comments[line];
        hex_value(w, text, text_length(text, KVF_LONG_TEXT));
    }
    json_end_array(w);
}

void number_field(JsonWriter& w, const char* key, uint64_t value) {
    json_key(w, key);
    json_number(w, value);
}

// A name that is not valid UTF-8 is written with U+FFFD in place of each
// stray byte, and its exact bytes in hex beside it.
// A name too long for a path, cut short, is given in hex too (`cut`).
void write_path(JsonWriter& w, const char* key, const std::string& path, bool cut) {
    json_key(w, key);
    json_utf8_string(w, path.data(), path.size());
    // U+FFFD does not say which byte it replaced, so two different names can look the same in the
    // text; the hex keeps them distinct. Unlike text_member, the text here cannot be turned back
    // into the bytes.
    if (cut || !is_valid_utf8(path.data(), path.size())) {
        json_key(w, (std::string(key) + "_hex").c_str());
        hex_value(w, path.data(), path.size());
    }
}

// The key is written even when there are no problems, as an empty array, so a script can read it
// without testing for it. The order is that of check.problems.
void write_problems(JsonWriter& w, const FileCheck& check) {
    json_key(w, "problems");
    json_begin_array(w);
    for (const CheckProblem& p : check.problems) {
        json_begin_object(w);
        json_key(w, "code");
        json_string(w, kvf_problem_code_name(p.code));
        json_key(w, "severity");
        json_string(w, kvf_severity_name(p.severity));
        json_key(w, "message");
        // The message goes by pointer and length, and as UTF-8, since it need not be plain ASCII
        // as the code and severity names are.
        json_utf8_string(w, p.message, p.length);
        json_end_object(w);
    }
    json_end_array(w);
}

// The fields are first written as the numbers the header holds; the names and bit groups derived
// from them follow, so a script can use either.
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
    json_key(w, "image_type_name");
    json_string(w, kvf_image_type_name(h.image_type));
    // This value and the two after it are all taken out of the one image_descriptor byte, which is
    // also written whole above.
    number_field(w, "attribute_bits", kvf_attribute_bits(h.image_descriptor));
    json_key(w, "first_pixel_destination");
    json_string(w, destination_names[kvf_first_pixel(h.image_descriptor)]);
    json_key(w, "interleave");
    json_string(w, interleave_names[kvf_interleave(h.image_descriptor)]);
    json_end_object(w);
}

// Numbers are given as stored, with no scaling and no check of their range: a zero date, ratio or
// offset is written as 0 and not left out.
void write_extension(JsonWriter& w, const KvfExtensionArea& e) {
    json_key(w, "extension");
    json_begin_object(w);
    number_field(w, "extension_size", e.extension_size);
    text_field(w, "author_name", e.author_name, KVF_SHORT_TEXT);
    comment_lines(w, e);
    number_field(w, "save_month", e.save_month);
    number_field(w, "save_day", e.save_day);
    number_field(w, "save_year", e.save_year);
    number_field(w, "save_hour", e.save_hour);
    number_field(w, "save_minute", e.save_minute);
    number_field(w, "save_second", e.save_second);
    text_field(w, "job_name", e.job_name, KVF_SHORT_TEXT);
    number_field(w, "job_hours", e.job_hours);
    number_field(w, "job_minutes", e.job_minutes);
    number_field(w, "job_seconds", e.job_seconds);
    text_field(w, "software_id", e.software_id, KVF_SHORT_TEXT);
    number_field(w, "software_version", e.software_version);
    // Always one character, a zero byte included.
    text_member(w, "software_version_letter", &e.software_version_letter, 1);
    number_field(w, "key_color", e.key_color);
    number_field(w, "aspect_numerator", e.aspect_numerator);
    number_field(w, "aspect_denominator", e.aspect_denominator);
    number_field(w, "gamma_numerator", e.gamma_numerator);
    number_field(w, "gamma_denominator", e.gamma_denominator);
    number_field(w, "color_correction_offset", e.color_correction_offset);
    number_field(w, "postage_stamp_offset", e.postage_stamp_offset);
    number_field(w, "scan_line_offset", e.scan_line_offset);
    number_field(w, "alpha_attribute", e.alpha_attribute);
    json_end_object(w);
}

// A null pointer means the table was not loaded, and its key is then left out altogether, which
// differs from an empty array.
void write_tables(JsonWriter& w, const FileCheck& check) {
    if (check.color_correction != nullptr) {
        json_key(w, "color_correction_table");
        json_begin_array(w);
        for (int i = 0; i < color_correction_entries; ++i) {
            json_begin_array(w);
            // The table is one flat run of values, four to an entry: entry 2 takes indexes 8 to 11
            // and the last entry, 255, ends at index 1023, so the table must hold 1024 values.
            for (int k = 0; k < 4; ++k) json_number(w, check.color_correction[4 * i + k]);
            json_end_array(w);
        }
        json_end_array(w);
    }
    if (check.scan_lines != nullptr) {
        json_key(w, "scan_line_table");
        json_begin_array(w);
        // The row count comes from the check and not from the header, so the loop covers just the
        // rows that were loaded.
        for (size_t row = 0; row < check.scan_line_count; ++row)
            json_number(w, check.scan_lines[row]);
        json_end_array(w);
    }
}

} // namespace

void append_json_line(std::string& out, const std::string& path, const std::string& given,
                      const FileCheck& check, bool tables) {
    JsonWriter w = json_writer(out);
    json_begin_object(w);
    bool cut = false;
    // A shortened path can be valid UTF-8 and look complete, so the problem code is what makes
    // write_path add the hex. It concerns `path` only; `given` is passed as not cut.
    for (const OwnProblem& problem : check.own)
        cut = cut || problem.code == KVF_PROBLEM_NAME_TOO_LONG;
    write_path(w, "path", path, cut);
    if (!given.empty()) write_path(w, "given", given, false);
    const KvfReader* reader = check.reader;
    const bool extended = kvf_is_extended(reader) != 0;
    // Size and format are left out for an item that was not examined, but the verdict and problems
    // below are still written and say why.
    if (check.examined) {
        number_field(w, "size", kvf_file_size(reader));
        json_key(w, "format");
        json_string(w, extended ? "extended" : "plain");
    }
    json_key(w, "verdict");
    json_string(w, kvf_verdict_name(file_verdict(check)));
    write_problems(w, check);
    // Everything read from inside the file hangs on this pointer: without a header the object ends
    // after "problems".
    const KvfHeader* header = check.examined ? kvf_header(reader) : nullptr;
    if (header != nullptr) {
        write_header(w, *header);
        size_t id_length = 0;
        const uint8_t* image_id = kvf_image_id(reader, &id_length);
        if (image_id != nullptr) {
            // The image ID has its own length from the reader, used here as the field width, so it
            // is also cut at its first zero byte.
            text_field(w, "image_id", reinterpret_cast<const char*>(image_id), id_length);
        }
        // Written only for a plain file whose image type size_rule_applies accepts; for others the
        // key is missing, not 0.
        if (!extended && size_rule_applies(header->image_type)) {
            number_field(w, "expected_size", kvf_uncompressed_file_size64(header));
        }
        const KvfFooter* footer = kvf_footer(reader);
        if (footer != nullptr) {
            json_key(w, "footer");
            json_begin_object(w);
            number_field(w, "extension_offset", footer->extension_offset);
            number_field(w, "developer_offset", footer->developer_offset);
            json_end_object(w);
        }
        const KvfExtensionArea* extension = kvf_extension(reader);
        if (extension != nullptr) write_extension(w, *extension);
        uint32_t stamp_width = 0, stamp_height = 0;
        // The stamp and the developer directory are asked for by status: anything but KVF_OK
        // leaves the key out, so the zeros set beforehand never reach the output.
        if (kvf_stamp_size(reader, &stamp_width, &stamp_height) == KVF_OK) {
            json_key(w, "postage_stamp");
            json_begin_object(w);
            number_field(w, "width", stamp_width);
            number_field(w, "height", stamp_height);
            json_end_object(w);
        }
        uint32_t entries = 0;
        if (kvf_developer_entries(reader, &entries) == KVF_OK) {
            json_key(w, "developer_directory");
            json_begin_object(w);
            number_field(w, "entries", entries);
            json_end_object(w);
        }
        if (tables) write_tables(w, check);
    }
    json_end_object(w);
    out += '\n';
}

// With two problems the line reads "PATH: VERDICT: first; second", and with none it ends after the
// verdict.
void append_check_line(std::string& out, const std::string& path, const FileCheck& check,
                       bool terminal) {
    append_message_name(out, path.data(), path.size(), terminal);
    out += ": ";
    out += kvf_verdict_name(file_verdict(check));
    const char* separator = ": ";
    for (const CheckProblem& p : check.problems) {
        out += separator;
        // Messages go through the same function as the path, so the terminal setting covers the
        // whole line.
        append_message_name(out, p.message, p.length, terminal);
        // Only the first problem is set off by a colon; from the second on the separator is a
        // semicolon.
        separator = "; ";
    }
    out += '\n';
}
