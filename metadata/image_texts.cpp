/*
 * Gathers up to six texts from a KVF file's extension area and image ID and stores them under
 * fixed keys. Each field is cut at its first zero byte and trimmed, composed where several fields
 * make one text, and passed to add_text, which drops empty results. The bytes stay as the file has
 * them until a caller asks utf8_text to convert them.
 */
#include "image_texts.h"

#include <cstdio>
#include <cstring>

#include "file_text.h"

namespace {

// A text field's bytes up to its first zero byte (at most `width`), less
// trailing spaces and tabs.
std::string field_text(const char* field, size_t width) {
    // Bounded by `width`, since a field filled to the end has no zero byte. "Ann", two spaces, a
    // zero and then leftovers gives "Ann".
    const void* zero = std::memchr(field, 0, width);
    size_t length =
        zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - field) : width;
    while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == '\t')) --length;
    return std::string(field, length);
}

void add_text(ImageTexts& texts, const char* key, std::string text) {
    // The limit equals the number of add_text calls in collect_image_texts. A further key needs a
    // larger max_image_texts, or its text is silently dropped.
    if (text.empty() || texts.count == max_image_texts) return;
    texts.texts[texts.count++] = ImageText{key, std::move(text)};
}

std::string comment_text(const KvfExtensionArea& extension) {
    std::string text;
    for (const char* line : extension.author_comments) {
        const std::string kept = field_text(line, KVF_LONG_TEXT);
        if (kept.empty()) continue;
        // The line end goes in only between kept lines, so "a", a blank line and "b" give two
        // lines, not three.
        if (!text.empty()) text += '\n';
        text += kept;
    }
    return text;
}

// The software ID and the version as the classic report shows it, a space
// between; a zero letter byte is left out.  A version without an ID names
// no software: no text.
std::string software_text(const KvfExtensionArea& extension) {
    std::string text = field_text(extension.software_id, KVF_SHORT_TEXT);
    if (text.empty()) return text;
    if (has_software_version(extension.software_version, extension.software_version_letter)) {
        std::string version = software_version_number(extension.software_version);
        if (extension.software_version_letter != '\0') version += extension.software_version_letter;
        // A letter byte that is a space or a tab would end the text in white space, so the version
        // is trimmed as a field is.
        version = field_text(version.c_str(), version.size());
        if (!text.empty()) text += ' ';
        text += version;
    }
    return text;
}

} // namespace

std::string creation_time_text(const KvfExtensionArea& e) {
    // Only the month decides whether there is a date. The other numbers are printed as stored,
    // without a range check.
    if (e.save_month < 1 || e.save_month > 12) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned{e.save_year},
                  unsigned{e.save_month}, unsigned{e.save_day}, unsigned{e.save_hour},
                  unsigned{e.save_minute}, unsigned{e.save_second});
    return text;
}

void collect_image_texts(const KvfExtensionArea* extension, const uint8_t* image_id,
                         size_t id_length, ImageTexts& texts) {
    // Only the count is reset. Entries beyond it may still hold texts of an earlier file, so
    // readers must go by `count`.
    texts.count = 0;
    if (extension != nullptr) {
        add_text(texts, "Author", field_text(extension->author_name, KVF_SHORT_TEXT));
        add_text(texts, "Comment", comment_text(*extension));
        add_text(texts, "Creation Time", creation_time_text(*extension));
        add_text(texts, "Software", software_text(*extension));
        add_text(texts, "Title", field_text(extension->job_name, KVF_SHORT_TEXT));
    }
    if (image_id != nullptr) {
        add_text(texts, "Description",
                 field_text(reinterpret_cast<const char*>(image_id), id_length));
    }
}

std::string utf8_text(const std::string& text) {
    if (is_valid_utf8(text.data(), text.size())) return text;
    std::string converted;
    // Room for the worst case, in which each byte becomes two.
    converted.reserve(text.size() * 2);
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            converted += c;
        } else {
            // Bytes from 0x80 up become two: 0xe9 gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
            converted += static_cast<char>(0xc0 | (byte >> 6));
            converted += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return converted;
}
