/*
 * Puts a StampOutcome into the words that follow a file's name in a message. The problem code
 * picks the sentence and the outcome's general fields fill it, so `value` is a pixel depth in one
 * message and an image type or a width in another. The text therefore holds only if the reading
 * code filled the fields that belong to its problem code. Nothing is printed here: the caller gets
 * a string.
 */
#include "stamp_messages.h"

#include <cstdio>
#include <cstring>

#include "format_text.h"
#include "picture_warnings.h"

const char* stamp_image_type_text(unsigned type) {
    switch (type) {
    case 0: return "no image data";
    case 1: return "uncompressed, colour-mapped";
    case 2: return "uncompressed, true colour";
    case 3: return "uncompressed, black and white";
    case 9: return "run-length encoded, colour-mapped";
    case 10: return "run-length encoded, true colour";
    case 11: return "compressed, black and white";
    case 32:
    case 34: return "compressed, colour-mapped";
    case 33:
    case 35: return "compressed, colour-mapped, four passes";
    // Codes without a case of their own split at 128: 200 gives "application specific", 50 gives
    // "not defined".
    default: return type >= 128 ? "application specific" : "not defined";
    }
}

std::string stamp_problem_text(const StampOutcome& o) {
    // Widened once here so that it matches %llx whatever type uint64_t is on the platform. The 08
    // in the formats is a least width, so an offset above 0xffffffff still shows all its digits.
    const unsigned long long offset = o.offset;
    switch (o.problem) {
    case stamp_problem_none: return "";
    case stamp_problem_read_failed:
        return format_text("read error at offset 0x%08llx: %s", offset,
                           std::strerror(o.system_error));
    case stamp_problem_file_changed:
        return format_text("the file shrank while it was read (at offset 0x%08llx)", offset);
    case stamp_problem_header_past_end:
        return "no postage stamp, and the file is shorter than a KVF header";
    case stamp_problem_not_extended: return "not an extended KVF file (no version 2.0 footer)";
    case stamp_problem_no_extension: return "no extension area";
    case stamp_problem_extension_past_end:
        return format_text("the extension area at offset 0x%08llx runs past the end of the file",
                           offset);
    case stamp_problem_no_stamp: return "no postage stamp";
    case stamp_problem_stamp_past_end:
        return format_text("the postage stamp at offset 0x%08llx lies past the end of the file",
                           offset);
    // For the two empty pictures `value` carries the width and `rows` the height: a stamp 0 wide
    // and 48 high reads "(0 x 48)".
    case stamp_problem_empty_stamp:
        return format_text("the postage stamp is empty (%u x %u)", o.value, o.rows);
    case stamp_problem_stamp_cut:
        return format_text(
            "the postage stamp runs past the end of the file (%u of %u rows complete)",
            o.rows_complete, o.rows);
    case stamp_problem_bad_depth: return format_text("unsupported pixel depth %u", o.value);
    case stamp_problem_bad_entry_size:
        return format_text("unsupported colour map entry size %u", o.value);
    case stamp_problem_map_past_end:
        return format_text("the colour map at offset 0x%08llx runs past the end of the file",
                           offset);
    // The type appears as number and words, so type 32 reads "image type 32 (compressed,
    // colour-mapped)".
    case stamp_problem_compressed_image:
        return format_text("no postage stamp, and image type %u (%s) cannot be decoded: "
                           "a thumbnail is made only from types 1, 2, 3, 9, 10 and 11",
                           o.value, stamp_image_type_text(o.value));
    case stamp_problem_empty_image:
        return format_text("no postage stamp, and the image is empty (%u x %u)", o.value, o.rows);
    case stamp_problem_interleaved_image:
        return format_text("no postage stamp, and image type %u (%s) with interleaved rows "
                           "cannot be decoded",
                           o.value, stamp_image_type_text(o.value));
    case stamp_problem_image_cut:
        return format_text("the image data runs past the end of the file (%u of %u rows complete)",
                           o.rows_complete, o.rows);
    }
    // The switch has no default, which lets a compiler warn when a new StampProblem has no text.
    // Only a value without a case gets here.
    return "unknown problem";
}

std::string stamp_warning_text(const StampOutcome& o) {
    return colour_index_warning_text(o.warnings.index_misses, o.warnings.first_missed_index);
}
