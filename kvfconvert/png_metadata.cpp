#include "png_metadata.h"

#include <cstdio>
#include <cstring>

#include "file_text.h"

namespace {

// A text field's bytes up to its first zero byte (at most `width`), less
// trailing spaces and tabs.
std::string field_text(const char* field, size_t width) {
    const void* zero = std::memchr(field, 0, width);
    size_t length =
        zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - field) : width;
    while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == '\t')) --length;
    return std::string(field, length);
}

bool is_ascii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

void add_text(PngMetadata& metadata, const char* keyword, std::string text) {
    if (text.empty() || metadata.count == max_png_metadata_texts) return;
    const size_t i = metadata.count++;
    metadata.texts[i] = std::move(text);
    const std::string& kept = metadata.texts[i];
    const bool utf8 = !is_ascii(kept) && is_valid_utf8(kept.data(), kept.size());
    metadata.chunks[i] = PngText{keyword, kept.c_str(), kept.size(), utf8};
}

std::string comment_text(const KvfExtensionArea& extension) {
    std::string text;
    for (const char* line : extension.author_comments) {
        const std::string kept = field_text(line, KVF_LONG_TEXT);
        if (kept.empty()) continue;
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
        version = field_text(version.c_str(), version.size());
        if (!text.empty()) text += ' ';
        text += version;
    }
    return text;
}

} // namespace

std::string creation_time_text(const KvfExtensionArea& e) {
    if (e.save_month < 1 || e.save_month > 12) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned{e.save_year},
                  unsigned{e.save_month}, unsigned{e.save_day}, unsigned{e.save_hour},
                  unsigned{e.save_minute}, unsigned{e.save_second});
    return text;
}

void collect_png_metadata(const KvfExtensionArea* extension, const uint8_t* image_id,
                          size_t id_length, PngMetadata& metadata) {
    metadata.count = 0;
    if (extension != nullptr) {
        add_text(metadata, "Author", field_text(extension->author_name, KVF_SHORT_TEXT));
        add_text(metadata, "Comment", comment_text(*extension));
        add_text(metadata, "Creation Time", creation_time_text(*extension));
        add_text(metadata, "Software", software_text(*extension));
        add_text(metadata, "Title", field_text(extension->job_name, KVF_SHORT_TEXT));
    }
    if (image_id != nullptr) {
        add_text(metadata, "Description",
                 field_text(reinterpret_cast<const char*>(image_id), id_length));
    }
}
