/*
 * Builds the warning for out-of-range colour indices, matching the noun to the count: 1 gives "1
 * pixel", 2 gives "2 pixels".
 */
#include "picture_warnings.h"

#include <cinttypes>

#include "format_text.h"

std::string colour_index_warning_text(uint64_t count, uint32_t first) {
    if (count == 0) return "";
    return format_text("warning: %" PRIu64 " pixel%s with a colour index outside the colour map "
                       "(the first: %u) drawn opaque black",
                       count, count == 1 ? "" : "s", first);
}
