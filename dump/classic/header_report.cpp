/*
 * Prints the header's fields in a fixed order, then the image ID when the header gives it a
 * length. It reads only from the FileInfo, so the header and the ID must be filled in before the
 * call. The descriptor byte is split by the library's kvf_ functions, and two of the results index
 * the name tables above the report function.
 */
#include "classic/header_report.h"

#include <cstdio>
#include <cstring>

#include <kvf/kvf.h>

#include "classic/image_type.h"
#include "terminal_text.h"

namespace {

// Indexed by KvfFirstPixel.
const char* const destination_names[4] = {"Bottom Left", "Bottom Right", "Top Left", "Top Right"};
// Indexed by KvfInterleave; null: no line.
const char* const interleave_lines[4] = {
    nullptr,
    "  Two Way (Even-Odd) Interleave (e.g., IBM Graphics Card Adapter), Obsolete",
    "  Four Way Interleave (e.g., AT&T 6300 High Resolution), Obsolete",
    nullptr,
};

} // namespace

// Every field is printed as its unsigned value.
void print_header_report(const FileInfo& info) {
    const KvfHeader& h = info.header;
    std::printf("ID Field Length          = %3d\n", int{h.id_length});
    std::printf("Color Map Type           = %3d  (Color Map Data is ", int{h.color_map_type});
    // Closes the parenthesis opened by the call before. Any nonzero type counts as present, 1 and
    // 200 alike.
    std::printf("%s\n", h.color_map_type != 0 ? "Present)" : "Absent)");
    // The two spaces after the line end indent the line that print_image_type writes next.
    std::printf("Image Type               = %3d\n  ", int{h.image_type});
    print_image_type(h.image_type);
    std::printf("Color Map Origin         = 0x%04x (%5d)", unsigned{h.color_map_origin},
                int{h.color_map_origin});
    std::printf("%s\n", "  (First Index To Be Loaded)");
    std::printf("Color Map Length         = 0x%04x (%5d)\n", unsigned{h.color_map_length},
                int{h.color_map_length});
    std::printf("Color Map Entry Size     = %6d\n", int{h.color_map_entry_size});
    std::printf("Image X-Origin, Y-Origin =  %05d, %05d\n", int{h.x_origin}, int{h.y_origin});
    std::printf("Image Width, Height      =  %05d, %05d\n", int{h.width}, int{h.height});
    std::printf("Image Pixel Depth        = 0x%04x (%5d)\n", unsigned{h.pixel_depth},
                int{h.pixel_depth});
    std::printf("Image Descriptor         = 0x%04x\n", unsigned{h.image_descriptor});
    std::printf("  %d Attribute Bits Per Pixel\n",
                static_cast<int>(kvf_attribute_bits(h.image_descriptor)));
    // The index is not tested here: it must be 0 to 3, as the table has four names.
    std::printf("  First Pixel Destination is %s\n",
                destination_names[kvf_first_pixel(h.image_descriptor)]);
    const char* interleave = interleave_lines[kvf_interleave(h.image_descriptor)];
    if (interleave != nullptr) std::printf("%s\n", interleave);
    // The length only decides whether an ID is shown. How much is printed depends on the first
    // zero byte: a 10-byte ID with a zero at index 4 prints 4 characters.
    if (h.id_length != 0) {
        // The ID buffer is zero-filled past the ID, so it always ends.
        const char* id = reinterpret_cast<const char*>(info.image_id);
        std::printf("Image ID:\n  ");
        print_file_text(stdout, id, std::strlen(id));
        std::printf("\n");
    }
}
