// A KVF file's metadata as the PNG's standard text keywords, each only when
// it is not empty: Author (author name), Comment (the non-empty comment
// lines joined by line ends), Creation Time (the save date and time in ISO
// 8601, only when the month is 1-12), Software (software ID and version),
// Title (job name) and Description (image ID).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kvf/kvf.h"
#include "stamp_png.h"

constexpr size_t max_png_metadata_texts = 6;

// The texts and the chunks that point into them, in the order above.  Each
// text is taken up to its field's first zero byte, without trailing spaces
// and tabs; ASCII goes into tEXt, other valid UTF-8 into iTXt, and any other
// bytes into tEXt as Latin-1.
struct PngMetadata {
    std::string texts[max_png_metadata_texts];
    PngText chunks[max_png_metadata_texts];
    size_t count;
};

// `extension` may be null (a plain file); `image_id` is `id_length` bytes
// (or null).
void collect_png_metadata(const KvfExtensionArea* extension, const uint8_t* image_id,
                          size_t id_length, PngMetadata& metadata);

// The save date and time as ISO 8601 ("1999-12-31T23:59:00"), or "" when
// the month is not 1-12.
std::string creation_time_text(const KvfExtensionArea& extension);
