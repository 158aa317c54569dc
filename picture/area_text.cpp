/*
 * Names the part of a file that a failed read belongs to, by looking the offset up in the reader's
 * list of areas and putting the area's name into a fixed sentence.
 */
#include "area_text.h"

#include "format_text.h"

namespace {

const char* area_name(uint32_t kind) {
    switch (kind) {
    case KVF_AREA_HEADER: return "the header";
    case KVF_AREA_IMAGE_ID: return "the image ID";
    case KVF_AREA_COLOR_MAP: return "the colour map";
    case KVF_AREA_IMAGE_DATA: return "the image data";
    case KVF_AREA_FOOTER: return "the footer";
    case KVF_AREA_EXTENSION: return "the extension area";
    case KVF_AREA_COLOR_CORRECTION: return "the colour correction table";
    case KVF_AREA_POSTAGE_STAMP: return "the postage stamp";
    case KVF_AREA_SCAN_LINES: return "the scan line table";
    case KVF_AREA_DEVELOPER_DIRECTORY: return "the developer directory";
    default: return "an area";
    }
}

} // namespace

std::string area_past_end_text(const KvfReader* reader, uint64_t offset) {
    // Stays the header when no listed area matches.
    uint32_t kind = KVF_AREA_HEADER;
    for (size_t i = 0; i < kvf_area_count(reader); ++i) {
        const KvfArea* area = kvf_area(reader, i);
        // The offset alone is not enough: an intact area may start at the same place, so the
        // status must show a failure too. The first match wins.
        if (area->offset == offset && area->status != KVF_OK) {
            kind = area->kind;
            break;
        }
    }
    return format_text("%s at offset 0x%08llx runs past the end of the file", area_name(kind),
                       static_cast<unsigned long long>(offset));
}
