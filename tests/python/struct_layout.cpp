// Prints, as one JSON object, the size of each record of kvf.h and the
// offset of each of its fields as this compiler lays them out; the Python
// binding's ctypes declarations are checked against it.
#include <cstddef>
#include <cstdio>

#include "kvf/kvf.h"

namespace {

// The two flags decide where commas go: JSON allows none before the first entry of an object, so
// one flag serves the records and the other the fields of the record now open.
struct LayoutPrinter {
    bool first_record = true;
    bool first_field = true;
};

// Opens two objects, the record and its "fields", and leaves both open for the calls of field()
// that follow. The field flag is set again here, since otherwise the first field of the second
// record would begin with a comma.
void begin_record(LayoutPrinter& p, const char* name, size_t size) {
    // Names are printed without escaping, which holds because they are C identifiers. The size is
    // that of sizeof, so padding at the record's end is included.
    std::printf("%s\"%s\":{\"size\":%zu,\"fields\":{", p.first_record ? "" : ",", name, size);
    p.first_record = false;
    p.first_field = true;
}

// Adds to whichever record was begun last; the record is not checked here.
void field(LayoutPrinter& p, const char* name, size_t offset) {
    std::printf("%s\"%s\":%zu", p.first_field ? "" : ",", name, offset);
    p.first_field = false;
}

// Closes "fields" and then the record, so it must follow each begin_record() exactly once.
void end_record() { std::printf("}}"); }

} // namespace

// Needs a LayoutPrinter named `p` in scope. The type's spelling becomes the JSON key, so key and
// measured type cannot differ.
#define RECORD(type) begin_record(p, #type, sizeof(type))
// A field renamed or removed in the header stops the compilation here. A field added there goes
// unnoticed by the macro and needs a line of its own below.
#define FIELD(type, name) field(p, #name, offsetof(type, name))

int main() {
    LayoutPrinter p;
    // Opens the outer object, which the last printf of main closes together with the line's end.
    std::printf("{");
    RECORD(KvfFailure);
    FIELD(KvfFailure, status);
    FIELD(KvfFailure, system_error);
    FIELD(KvfFailure, offset);
    FIELD(KvfFailure, rows_complete);
    // Reserved fields are listed like the others, as their place is part of the layout too.
    FIELD(KvfFailure, reserved);
    end_record();
    RECORD(KvfAllocator);
    FIELD(KvfAllocator, allocate);
    FIELD(KvfAllocator, release);
    FIELD(KvfAllocator, context);
    end_record();
    RECORD(KvfLimits);
    FIELD(KvfLimits, max_image_bytes);
    FIELD(KvfLimits, max_image_pixels);
    FIELD(KvfLimits, max_table_bytes);
    end_record();
    RECORD(KvfOptions);
    // This field named "size" does not clash with the record's own "size", because it is printed
    // inside "fields".
    FIELD(KvfOptions, size);
    FIELD(KvfOptions, allocator);
    FIELD(KvfOptions, limits);
    FIELD(KvfOptions, flags);
    FIELD(KvfOptions, reserved);
    end_record();
    RECORD(KvfArea);
    FIELD(KvfArea, kind);
    FIELD(KvfArea, status);
    FIELD(KvfArea, offset);
    FIELD(KvfArea, length);
    end_record();
    RECORD(KvfProblem);
    FIELD(KvfProblem, code);
    FIELD(KvfProblem, severity);
    FIELD(KvfProblem, offset);
    FIELD(KvfProblem, message);
    end_record();
    RECORD(KvfHeader);
    FIELD(KvfHeader, id_length);
    FIELD(KvfHeader, color_map_type);
    FIELD(KvfHeader, image_type);
    FIELD(KvfHeader, color_map_entry_size);
    FIELD(KvfHeader, color_map_origin);
    FIELD(KvfHeader, color_map_length);
    FIELD(KvfHeader, x_origin);
    FIELD(KvfHeader, y_origin);
    FIELD(KvfHeader, width);
    FIELD(KvfHeader, height);
    FIELD(KvfHeader, pixel_depth);
    FIELD(KvfHeader, image_descriptor);
    end_record();
    RECORD(KvfFooter);
    FIELD(KvfFooter, extension_offset);
    FIELD(KvfFooter, developer_offset);
    FIELD(KvfFooter, signature);
    end_record();
    RECORD(KvfExtensionArea);
    FIELD(KvfExtensionArea, extension_size);
    FIELD(KvfExtensionArea, author_name);
    // For an array member the offset is that of its first element; the number and length of its
    // elements show only in the offsets after it and in the record's size.
    FIELD(KvfExtensionArea, author_comments);
    FIELD(KvfExtensionArea, save_month);
    FIELD(KvfExtensionArea, save_day);
    FIELD(KvfExtensionArea, save_year);
    FIELD(KvfExtensionArea, save_hour);
    FIELD(KvfExtensionArea, save_minute);
    FIELD(KvfExtensionArea, save_second);
    FIELD(KvfExtensionArea, job_name);
    FIELD(KvfExtensionArea, job_hours);
    FIELD(KvfExtensionArea, job_minutes);
    FIELD(KvfExtensionArea, job_seconds);
    FIELD(KvfExtensionArea, software_id);
    FIELD(KvfExtensionArea, software_version);
    FIELD(KvfExtensionArea, software_version_letter);
    FIELD(KvfExtensionArea, key_color);
    FIELD(KvfExtensionArea, aspect_numerator);
    FIELD(KvfExtensionArea, aspect_denominator);
    FIELD(KvfExtensionArea, gamma_numerator);
    FIELD(KvfExtensionArea, gamma_denominator);
    FIELD(KvfExtensionArea, color_correction_offset);
    FIELD(KvfExtensionArea, postage_stamp_offset);
    FIELD(KvfExtensionArea, scan_line_offset);
    FIELD(KvfExtensionArea, alpha_attribute);
    end_record();
    RECORD(KvfPictureInfo);
    FIELD(KvfPictureInfo, width);
    FIELD(KvfPictureInfo, height);
    FIELD(KvfPictureInfo, natural_format);
    FIELD(KvfPictureInfo, has_alpha);
    FIELD(KvfPictureInfo, premultiplied);
    FIELD(KvfPictureInfo, color_mapped);
    FIELD(KvfPictureInfo, compressed);
    FIELD(KvfPictureInfo, top_down);
    FIELD(KvfPictureInfo, right_to_left);
    FIELD(KvfPictureInfo, reserved);
    end_record();
    RECORD(KvfDecodeWarnings);
    FIELD(KvfDecodeWarnings, index_misses);
    FIELD(KvfDecodeWarnings, first_missed_index);
    FIELD(KvfDecodeWarnings, reserved);
    end_record();
    RECORD(KvfWriterFailure);
    FIELD(KvfWriterFailure, status);
    FIELD(KvfWriterFailure, system_error);
    // The member is itself called `field`. The macro still works: the function call uses the name
    // as written in the macro, and the argument appears only as a string and inside offsetof.
    FIELD(KvfWriterFailure, field);
    FIELD(KvfWriterFailure, index);
    FIELD(KvfWriterFailure, offset);
    end_record();
    RECORD(KvfWriteImage);
    FIELD(KvfWriteImage, size);
    FIELD(KvfWriteImage, width);
    FIELD(KvfWriteImage, height);
    FIELD(KvfWriteImage, image_type);
    FIELD(KvfWriteImage, pixel_depth);
    FIELD(KvfWriteImage, attribute_bits);
    FIELD(KvfWriteImage, first_pixel);
    FIELD(KvfWriteImage, x_origin);
    FIELD(KvfWriteImage, y_origin);
    FIELD(KvfWriteImage, flags);
    FIELD(KvfWriteImage, reserved);
    end_record();
    std::printf("}\n");
    return 0;
}
