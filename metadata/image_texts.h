// A KVF file's metadata under the text keys image formats and toolkits
// share, each only when it is not empty: Author (author name), Comment (the
// non-empty comment lines joined by line ends), Creation Time (the save
// date and time in ISO 8601, only when the month is 1-12), Software
// (software ID and version), Title (job name) and Description (image ID).
// kvfconvert writes them into PNG text chunks, the Qt plugin into the
// QImage's texts, the GdkPixbuf loader into the pixbuf's options.  Needs
// kvf.h's records alone, no library call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kvf/kvf.h"

constexpr size_t max_image_texts = 6;

struct ImageText {
    const char* key; // "Author", "Comment", ...
    std::string text;
};

// The texts in the order above.  Each is taken up to its field's first
// zero byte, without trailing spaces and tabs, as the file's bytes (which
// need not be UTF-8: see utf8_text).
struct ImageTexts {
    ImageText texts[max_image_texts];
    size_t count;
};

// `extension` may be null (a plain file); `image_id` is `id_length` bytes
// (or null).
void collect_image_texts(const KvfExtensionArea* extension, const uint8_t* image_id,
                         size_t id_length, ImageTexts& texts);

// The save date and time as ISO 8601 ("1999-12-31T23:59:00"), or "" when
// the month is not 1-12.
std::string creation_time_text(const KvfExtensionArea& extension);

// A text's bytes as UTF-8: valid UTF-8 as it is, anything else taken as
// Latin-1, as PNG's tEXt chunks take it.
std::string utf8_text(const std::string& text);
