/*
 * Gathers a KVF file's texts and describes each as a PNG chunk, flagged as UTF-8 when it needs
 * more than ASCII.
 */
#include "png_metadata.h"

#include "file_text.h"

namespace {

bool is_ascii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

} // namespace

void collect_png_metadata(const KvfExtensionArea* extension, const uint8_t* image_id,
                          size_t id_length, PngMetadata& metadata) {
    collect_image_texts(extension, image_id, id_length, metadata.texts);
    metadata.count = metadata.texts.count;
    for (size_t i = 0; i < metadata.count; ++i) {
        const ImageText& kept = metadata.texts.texts[i];
        // ASCII is valid UTF-8 as well, so it is ruled out first; bytes failing both tests stay
        // unflagged.
        const bool utf8 = !is_ascii(kept.text) && is_valid_utf8(kept.text.data(), kept.text.size());
        metadata.chunks[i] = PngText{kept.key, kept.text.c_str(), kept.text.size(), utf8};
    }
}
