// A KVF file's metadata as the PNG's standard text keywords (the keys and
// texts of image_texts.h): ASCII goes into tEXt, other valid UTF-8 into
// iTXt, and any other bytes into tEXt as Latin-1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image_texts.h"
#include "kvf/kvf.h"
#include "stamp_png.h"

// The texts and the chunks that point into them.
struct PngMetadata {
    ImageTexts texts;
    PngText chunks[max_image_texts];
    size_t count;
};

// `extension` may be null (a plain file); `image_id` is `id_length` bytes
// (or null).
void collect_png_metadata(const KvfExtensionArea* extension, const uint8_t* image_id,
                          size_t id_length, PngMetadata& metadata);
