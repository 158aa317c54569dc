// The one scan of a file: the header, the footer, the image ID, then for a
// plain file the plausibility of its header and the size rule, for an
// extended file the extension area and what it names and the developer
// directory.  Every area is checked against the file's 64-bit size before
// it is read; the scan allocates nothing.
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "decode/data_walk.h"
#include "decode/pixel_layout.h"
#include "reader/reading.h"
#include "reader/reader.h"

namespace {

constexpr uint64_t developer_entry_bytes = 10;
constexpr size_t scan_line_chunk = 256;
// Bytes read at once by the walk of the image data from a file.
constexpr size_t data_walk_chunk = 1024 * 1024;

// The state of one scan: what the internal readers fill in, and whether
// the scan has to stop.
struct Scan {
    KvfReader& reader;
    FileInfo info;
    bool stopped; // a read failed, or an error was found with KVF_OPEN_STOP_AT_ERROR
    bool read_failed;
    bool no_memory; // the walk of the image data found no memory for its reads
    bool not_kvf;   // a plain file whose header is implausible
};

const FileSource& source_of(const Scan& scan) { return scan.reader.source; }
uint64_t size_of(const Scan& scan) { return scan.reader.source.size; }

// Problems of severity error stop the scan when the caller asked for it.
void note_error(Scan& scan) {
    if ((scan.reader.options.flags & KVF_OPEN_STOP_AT_ERROR) != 0) scan.stopped = true;
}

void add_area(Scan& scan, KvfAreaKind kind, uint64_t offset, uint64_t length) {
    KvfReader& r = scan.reader;
    if (r.area_count == reader_area_capacity) return;
    KvfArea& area = r.areas[r.area_count++];
    area.kind = kind;
    area.status = area_fits(source_of(scan), offset, length) ? KVF_OK : KVF_PAST_END;
    area.offset = offset;
    area.length = length;
}

// Marks the area of `kind` as the one whose read failed.
void area_read_failed(Scan& scan, KvfAreaKind kind) {
    KvfReader& r = scan.reader;
    for (size_t i = 0; i < r.area_count; ++i) {
        if (r.areas[i].kind == kind) r.areas[i].status = KVF_READ_FAILED;
    }
}

// False, with the scan stopped and the file unreadable, when the system
// failed a read; a read past the end is no failure here.
bool read_succeeded(Scan& scan, const ReadResult& result, KvfAreaKind kind) {
    if (result.status != KVF_READ_FAILED) return true;
    char error_text[reader_error_text_bytes];
    reader_add_problem(scan.reader, KVF_PROBLEM_READ_FAILED, result.offset,
                       "reading at offset %" PRIu64 " failed: %s", result.offset,
                       reader_error_text(result.system_error, error_text));
    reader_fail(scan.reader, KVF_READ_FAILED, result.offset, result.system_error);
    area_read_failed(scan, kind);
    scan.stopped = true;
    scan.read_failed = true;
    return false;
}

// True when the area lies inside the file; otherwise names it by a problem.
bool area_inside(Scan& scan, KvfProblemCode code, const char* what, uint64_t offset,
                 uint64_t length) {
    if (area_fits(source_of(scan), offset, length)) return true;
    reader_add_problem(scan.reader, code, offset,
                       "the %s (%" PRIu64 " bytes at offset %" PRIu64 ") ends at %" PRIu64
                       ", past the end of the %" PRIu64 "-byte file",
                       what, length, offset, offset + length, size_of(scan));
    note_error(scan);
    return false;
}

bool is_plausible_depth(uint8_t depth) {
    return depth == 1 || depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

bool is_plausible_entry_size(uint8_t bits) {
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// A plain file carries no signature, so its header must look like one; an
// extended file's header must be sound too, under its own code, though its
// undefined image type is only the undefined-image-type warning.
void check_header_plausible(Scan& scan, KvfProblemCode code, bool check_image_type) {
    const KvfHeader& h = scan.info.header;
    KvfReader& r = scan.reader;
    const size_t before = r.problem_count;
    if (h.color_map_type > 1) {
        reader_add_problem(r, code, 0, "color_map_type is %u, not 0 or 1",
                           unsigned{h.color_map_type});
    }
    if (check_image_type && !kvf_image_type_is_defined(h.image_type)) {
        reader_add_problem(r, code, 0, "image_type %u is not defined", unsigned{h.image_type});
    }
    if (h.image_type != 0 && !is_plausible_depth(h.pixel_depth)) {
        reader_add_problem(r, code, 0, "pixel_depth is %u, not 1, 8, 15, 16, 24 or 32",
                           unsigned{h.pixel_depth});
    }
    if (h.image_type != 0 && (h.width == 0 || h.height == 0)) {
        reader_add_problem(r, code, 0, "the image is %u x %u pixels", unsigned{h.width},
                           unsigned{h.height});
    }
    if (h.color_map_type == 1 && !is_plausible_entry_size(h.color_map_entry_size)) {
        reader_add_problem(r, code, 0, "color_map_entry_size is %u, not 15, 16, 24 or 32",
                           unsigned{h.color_map_entry_size});
    }
    if (r.problem_count == before) return;
    note_error(scan);
    scan.not_kvf = code == KVF_PROBLEM_IMPLAUSIBLE_HEADER;
}

// In 64 bits: a header whose 32-bit rule wraps still calls for its bytes.
void check_plain_size(Scan& scan) {
    const KvfHeader& h = scan.info.header;
    if (!size_rule_applies(h.image_type)) return;
    const uint64_t expected = kvf_uncompressed_file_size64(&h);
    if (size_of(scan) != expected) {
        reader_add_problem(scan.reader, KVF_PROBLEM_SIZE_MISMATCH, 0,
                           "the file is %" PRIu64 " bytes long; its header calls for %" PRIu64,
                           size_of(scan), expected);
        note_error(scan);
    }
}

void check_extension_fields(Scan& scan) {
    const ExtensionInfo& e = scan.info.extension;
    KvfReader& r = scan.reader;
    const uint64_t offset = scan.info.footer.extension_offset;
    if (e.extension_size != extension_bytes) {
        reader_add_problem(r, KVF_PROBLEM_EXTENSION_SIZE, offset, "extension_size is %u, not %u",
                           unsigned{e.extension_size}, unsigned{extension_bytes});
    }
    const unsigned attribute_bits = kvf_attribute_bits(scan.info.header.image_descriptor);
    if (e.alpha_attribute == 0 && attribute_bits != 0) {
        reader_add_problem(r, KVF_PROBLEM_INCONSISTENT_ALPHA, offset,
                           "alpha_attribute is 0 (no alpha data) but the image descriptor "
                           "gives %u attribute bits",
                           attribute_bits);
    }
    const bool date_in_range = e.save_month <= 12 && e.save_day >= 1 && e.save_day <= 31 &&
                               e.save_hour <= 23 && e.save_minute <= 59 && e.save_second <= 59;
    if (e.save_month != 0 && !date_in_range) {
        reader_add_problem(r, KVF_PROBLEM_BAD_DATE, offset,
                           "the save date is month %u, day %u, %u:%u:%u", unsigned{e.save_month},
                           unsigned{e.save_day}, unsigned{e.save_hour}, unsigned{e.save_minute},
                           unsigned{e.save_second});
    }
}

// The stamp's two size bytes, then its pixels.
void check_stamp(Scan& scan) {
    KvfReader& r = scan.reader;
    const uint32_t offset = scan.info.extension.postage_stamp_offset;
    const KvfProblemCode code = KVF_PROBLEM_POSTAGE_STAMP_PAST_END;
    if (!area_inside(scan, code, "postage stamp's size", offset, 2)) {
        add_area(scan, KVF_AREA_POSTAGE_STAMP, offset, 2);
        r.stamp_status = KVF_PAST_END;
        return;
    }
    const ReadResult read = read_stamp_size(source_of(scan), scan.info);
    const ExtensionInfo& e = scan.info.extension;
    const uint64_t pixel_bytes = (uint64_t{scan.info.header.pixel_depth} + 7) / 8;
    const uint64_t length = uint64_t{e.stamp_width} * e.stamp_height * pixel_bytes;
    add_area(scan, KVF_AREA_POSTAGE_STAMP, offset, 2 + length);
    if (!read_succeeded(scan, read, KVF_AREA_POSTAGE_STAMP)) return;
    r.stamp_status = KVF_OK;
    r.stamp_width = e.stamp_width;
    r.stamp_height = e.stamp_height;
    r.stamp_pixels_offset = uint64_t{offset} + 2;
    if (!area_fits(source_of(scan), uint64_t{offset} + 2, length)) {
        reader_add_problem(r, code, offset,
                           "the postage stamp's %u x %u pixels (%" PRIu64
                           " bytes at offset %" PRIu64 ") end at %" PRIu64
                           ", past the end of the %" PRIu64 "-byte file",
                           unsigned{e.stamp_width}, unsigned{e.stamp_height}, length,
                           uint64_t{offset} + 2, uint64_t{offset} + 2 + length, size_of(scan));
        note_error(scan);
    }
}

// Every entry of the scan-line table must point inside the file.  Read in
// chunks on the stack: the table is never held.
void check_scan_lines(Scan& scan) {
    const uint32_t offset = scan.info.extension.scan_line_offset;
    const unsigned rows = scan.info.header.height;
    add_area(scan, KVF_AREA_SCAN_LINES, offset, uint64_t{rows} * 4);
    if (!area_inside(scan, KVF_PROBLEM_SCAN_LINE_TABLE_PAST_END, "scan-line table", offset,
                     uint64_t{rows} * 4)) {
        return;
    }
    unsigned outside = 0, first = 0;
    uint32_t first_entry = 0;
    uint32_t chunk[scan_line_chunk];
    for (unsigned row = 0; row < rows; row += scan_line_chunk) {
        const size_t count = rows - row < scan_line_chunk ? rows - row : scan_line_chunk;
        const ReadResult read =
            read_table(source_of(scan), uint64_t{offset} + uint64_t{row} * 4, chunk, count);
        if (!read_succeeded(scan, read, KVF_AREA_SCAN_LINES)) return;
        for (size_t i = 0; i < count; ++i) {
            if (chunk[i] >= size_of(scan)) {
                if (outside == 0) {
                    first = row + static_cast<unsigned>(i);
                    first_entry = chunk[i];
                }
                ++outside;
            }
        }
    }
    if (outside != 0) {
        reader_add_problem(scan.reader, KVF_PROBLEM_SCAN_LINE_PAST_END, offset,
                           "%u of %u scan-line entries point at or past the end of the %" PRIu64
                           "-byte file; the first is row %u, offset %" PRIu32,
                           outside, rows, size_of(scan), first, first_entry);
        note_error(scan);
    }
}

void check_extension(Scan& scan) {
    KvfReader& r = scan.reader;
    const uint32_t offset = scan.info.footer.extension_offset;
    add_area(scan, KVF_AREA_EXTENSION, offset, extension_bytes);
    if (!area_inside(scan, KVF_PROBLEM_EXTENSION_PAST_END, "extension area", offset,
                     extension_bytes)) {
        return;
    }
    if (!read_succeeded(scan, read_extension(source_of(scan), scan.info), KVF_AREA_EXTENSION))
        return;
    r.has_extension = true;
    r.extension = scan.info.extension;
    check_extension_fields(scan);
    if (scan.stopped) return;

    const ExtensionInfo& e = scan.info.extension;
    if (e.color_correction_offset != 0) {
        add_area(scan, KVF_AREA_COLOR_CORRECTION, e.color_correction_offset,
                 color_correction_bytes);
        area_inside(scan, KVF_PROBLEM_COLOR_CORRECTION_PAST_END, "colour-correction table",
                    e.color_correction_offset, color_correction_bytes);
    }
    if (scan.stopped) return;
    if (e.postage_stamp_offset != 0) check_stamp(scan);
    if (scan.stopped) return;
    if (e.scan_line_offset != 0) check_scan_lines(scan);
}

void check_developer_directory(Scan& scan) {
    KvfReader& r = scan.reader;
    const uint32_t offset = scan.info.footer.developer_offset;
    if (!area_inside(scan, KVF_PROBLEM_DEVELOPER_DIRECTORY_PAST_END,
                     "developer directory's entry count", offset, 2)) {
        add_area(scan, KVF_AREA_DEVELOPER_DIRECTORY, offset, 2);
        r.developer_status = KVF_PAST_END;
        return;
    }
    uint16_t entries = 0;
    const ReadResult read = read_developer_count(source_of(scan), scan.info, entries);
    add_area(scan, KVF_AREA_DEVELOPER_DIRECTORY, offset, 2 + entries * developer_entry_bytes);
    if (!read_succeeded(scan, read, KVF_AREA_DEVELOPER_DIRECTORY)) return;
    r.developer_status = KVF_OK;
    r.developer_entries = entries;
}

// The colour map's length by the size rule.
uint64_t map_bytes_of(const KvfHeader& h) {
    return uint64_t{h.color_map_length} * ((uint64_t{h.color_map_entry_size} + 1) / 8);
}

// The header's areas: the image ID, the colour map and the image data,
// each where the size rule puts it.
void add_image_areas(Scan& scan) {
    const KvfHeader& h = scan.info.header;
    uint64_t at = header_bytes;
    if (h.id_length != 0) add_area(scan, KVF_AREA_IMAGE_ID, at, h.id_length);
    at += h.id_length;
    const uint64_t map_bytes = map_bytes_of(h);
    if (map_bytes != 0) add_area(scan, KVF_AREA_COLOR_MAP, at, map_bytes);
    at += map_bytes;
    if (h.image_type == 0) return;
    uint64_t length = 0;
    if (size_rule_applies(h.image_type)) {
        length = uint64_t{h.width} * h.height * ((uint64_t{h.pixel_depth} + 1) / 8);
    } else if (at < size_of(scan)) {
        length = size_of(scan) - at;
    }
    add_area(scan, KVF_AREA_IMAGE_DATA, at, length);
}

// File order: by offset, ties in the order of the kinds.  At most ten.
void order_areas(KvfReader& r) {
    for (size_t i = 1; i < r.area_count; ++i) {
        const KvfArea area = r.areas[i];
        size_t j = i;
        while (j > 0 &&
               (r.areas[j - 1].offset > area.offset ||
                (r.areas[j - 1].offset == area.offset && r.areas[j - 1].kind > area.kind))) {
            r.areas[j] = r.areas[j - 1];
            --j;
        }
        r.areas[j] = area;
    }
}

void scan_file(Scan& scan) {
    KvfReader& r = scan.reader;
    const uint64_t size = size_of(scan);
    add_area(scan, KVF_AREA_HEADER, 0, header_bytes);
    if (size < header_bytes) {
        reader_add_problem(r, KVF_PROBLEM_SHORT_FILE, 0,
                           "the file is %" PRIu64 " bytes long, shorter than the %u-byte header",
                           size, unsigned{header_bytes});
        return;
    }
    if (!read_succeeded(scan, read_header(source_of(scan), scan.info), KVF_AREA_HEADER)) return;
    r.has_header = true;
    r.header = scan.info.header;

    bool extended = false;
    if (size >= footer_bytes) {
        const ReadResult footer = probe_footer(source_of(scan), scan.info, extended);
        if (!read_succeeded(scan, footer, KVF_AREA_FOOTER)) return;
    }
    r.extended = extended;
    if (extended) {
        r.footer = scan.info.footer;
        add_area(scan, KVF_AREA_FOOTER, size - footer_bytes, footer_bytes);
    }
    add_image_areas(scan);

    const uint8_t id_length = scan.info.header.id_length;
    if (id_length != 0 &&
        area_inside(scan, KVF_PROBLEM_IMAGE_ID_PAST_END, "image ID", header_bytes, id_length)) {
        if (!read_succeeded(scan, read_image_id(source_of(scan), scan.info), KVF_AREA_IMAGE_ID))
            return;
        r.has_image_id = true;
        std::memcpy(r.image_id, scan.info.image_id, sizeof r.image_id);
    }
    if (scan.stopped) return;

    if (!extended) {
        check_header_plausible(scan, KVF_PROBLEM_IMPLAUSIBLE_HEADER, true);
        if (scan.stopped) return;
        check_plain_size(scan);
        return;
    }
    check_header_plausible(scan, KVF_PROBLEM_IMPLAUSIBLE_EXTENDED_HEADER, false);
    if (scan.stopped) return;
    if (!kvf_image_type_is_defined(scan.info.header.image_type)) {
        reader_add_problem(r, KVF_PROBLEM_UNDEFINED_IMAGE_TYPE, 0, "image_type %u is not defined",
                           unsigned{scan.info.header.image_type});
    }
    if (scan.info.footer.extension_offset != 0) check_extension(scan);
    if (scan.stopped) return;
    if (scan.info.footer.developer_offset != 0) check_developer_directory(scan);
}

// ---- The image data, with KVF_OPEN_CHECK_IMAGE_DATA ------------------------

KvfArea* find_area(KvfReader& r, KvfAreaKind kind) {
    for (size_t i = 0; i < r.area_count; ++i) {
        if (r.areas[i].kind == static_cast<uint32_t>(kind)) return &r.areas[i];
    }
    return nullptr;
}

// The areas the footer and the extension area place; the image data must
// end before any that starts after it.
const char* placed_area_words(uint32_t kind) {
    switch (kind) {
    case KVF_AREA_FOOTER: return "footer";
    case KVF_AREA_EXTENSION: return "extension area";
    case KVF_AREA_COLOR_CORRECTION: return "colour-correction table";
    case KVF_AREA_POSTAGE_STAMP: return "postage stamp";
    case KVF_AREA_SCAN_LINES: return "scan-line table";
    case KVF_AREA_DEVELOPER_DIRECTORY: return "developer directory";
    default: return nullptr;
    }
}

void check_overlaps(Scan& scan, uint64_t start, uint64_t end) {
    KvfReader& r = scan.reader;
    const size_t count = r.area_count;
    for (size_t i = 0; i < count; ++i) {
        const KvfArea area = r.areas[i];
        const char* words = placed_area_words(area.kind);
        if (words == nullptr || area.offset < start || area.offset >= end) continue;
        reader_add_problem(r, KVF_PROBLEM_OVERLAPPING_AREAS, area.offset,
                           "the image data (offset %" PRIu64 " to %" PRIu64
                           ") runs into the %s at offset %" PRIu64,
                           start, end, words, area.offset);
    }
}

// What the walk found, as problems.
void report_walk(Scan& scan, const DataWalkShape& shape, const DataWalkResult& walk) {
    KvfReader& r = scan.reader;
    const KvfHeader& h = r.header;
    if (walk.status == data_walk_truncated && (shape.compressed || r.extended)) {
        reader_add_problem(r, KVF_PROBLEM_IMAGE_DATA_PAST_END, walk.end,
                           "the image data at offset %" PRIu64
                           " ends before the last pixel: the first byte missing is at offset "
                           "%" PRIu64 ", the end of the %" PRIu64
                           "-byte file; %u of %u rows complete",
                           shape.data_offset, walk.end, size_of(scan),
                           static_cast<unsigned>(walk.pixels_done / h.width), unsigned{h.height});
        note_error(scan);
    }
    if (walk.packet_overrun) {
        reader_add_problem(r, KVF_PROBLEM_PACKET_PAST_IMAGE_END, walk.overrun_offset,
                           "the packet at offset %" PRIu64
                           " runs %u pixels past the last pixel of the image",
                           walk.overrun_offset, unsigned{walk.overrun_pixels});
    }
    if (walk.index_misses != 0) {
        reader_add_problem(r, KVF_PROBLEM_INDEX_OUTSIDE_MAP, walk.first_miss_offset,
                           "%" PRIu64 " pixels hold colour indices outside the map (%u entries "
                           "from index %u); the first is %u at offset %" PRIu64,
                           walk.index_misses, unsigned{h.color_map_length},
                           unsigned{h.color_map_origin}, unsigned{walk.first_missed_index},
                           walk.first_miss_offset);
    }
}

// The colour map must lie inside the file, and the image data of the types
// the decoder knows is walked to its last pixel.  Nothing of the data is
// checked when the image ID or the colour map already runs past the end,
// nor in a plain file that is not KVF.
void check_image_data(Scan& scan) {
    KvfReader& r = scan.reader;
    if (!r.has_header || scan.not_kvf) return;
    const KvfHeader& h = r.header;
    if (h.id_length != 0 && !r.has_image_id) return;
    const uint64_t map_offset = uint64_t{header_bytes} + h.id_length;
    const uint64_t map_bytes = map_bytes_of(h);
    if (map_bytes != 0 &&
        !area_inside(scan, KVF_PROBLEM_COLOR_MAP_PAST_END, "colour map", map_offset, map_bytes)) {
        return;
    }
    const PictureFields fields{h.image_type, h.pixel_depth, h.color_map_entry_size,
                               h.image_descriptor, 0};
    PixelLayout layout;
    if (h.image_type == 0 || !picture_fields_defined(fields) ||
        pixel_layout(fields, layout) != layout_ok) {
        return;
    }
    DataWalkShape shape{};
    shape.data_offset = map_offset + map_bytes;
    shape.pixels = uint64_t{h.width} * h.height;
    shape.pixel_bytes = layout.pixel_bytes;
    shape.compressed = layout.compressed;
    shape.indexed = pixel_kind_is_index(layout.kind);
    shape.map_first = h.color_map_origin;
    shape.map_end = uint32_t{h.color_map_origin} + h.color_map_length;

    uint8_t* buffer = nullptr;
    if (r.source.kind != source_memory && (shape.compressed || shape.indexed)) {
        buffer = static_cast<uint8_t*>(reader_allocate(r, data_walk_chunk));
        if (buffer == nullptr) {
            reader_add_problem(r, KVF_PROBLEM_OUT_OF_MEMORY, shape.data_offset,
                               "no memory to read the image data");
            reader_fail(r, KVF_NO_MEMORY, shape.data_offset);
            scan.no_memory = true;
            return;
        }
    }
    const DataWalkResult walk = walk_image_data(r.source, shape, buffer, data_walk_chunk);
    reader_release(r, buffer);
    if (walk.status == data_walk_read_failed) {
        read_succeeded(scan, ReadResult{KVF_READ_FAILED, walk.end, walk.system_error},
                       KVF_AREA_IMAGE_DATA);
        return;
    }
    report_walk(scan, shape, walk);
    uint64_t end = shape.data_offset + shape.pixels * shape.pixel_bytes;
    if (shape.compressed) {
        end = walk.status == data_walk_complete ? walk.end : size_of(scan);
        // Data cut short reaches at least its first missing byte.
        const uint64_t reach = walk.status == data_walk_complete ? end : end + 1;
        KvfArea* area = find_area(r, KVF_AREA_IMAGE_DATA);
        if (area != nullptr) {
            area->length = reach - shape.data_offset;
            area->status = walk.status == data_walk_complete ? KVF_OK : KVF_PAST_END;
        }
    }
    check_overlaps(scan, shape.data_offset, end);
}

} // namespace

void reader_add_problem(KvfReader& reader, KvfProblemCode code, uint64_t offset, const char* format,
                        ...) {
    if (reader.problem_count == reader_problem_capacity) return;
    const size_t index = reader.problem_count++;
    char* text = reader.messages[index];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, reader_message_bytes, format, arguments);
    va_end(arguments);
    KvfProblem& problem = reader.problems[index];
    problem.code = code;
    problem.severity = kvf_problem_severity(code);
    problem.offset = offset;
    problem.message = text;
}

void reader_order_problems(KvfReader& reader) {
    // Stable: an insertion that moves each error before the warnings ahead of it.
    for (size_t i = 1; i < reader.problem_count; ++i) {
        const KvfProblem problem = reader.problems[i];
        if (problem.severity != KVF_SEVERITY_ERROR) continue;
        size_t j = i;
        while (j > 0 && reader.problems[j - 1].severity != KVF_SEVERITY_ERROR) {
            reader.problems[j] = reader.problems[j - 1];
            --j;
        }
        reader.problems[j] = problem;
    }
}

KvfStatus reader_scan(KvfReader& reader) {
    Scan scan{reader, FileInfo{}, false, false, false, false};
    scan_file(scan);
    order_areas(reader);
    // After the areas are in file order, so that overlaps are named in it.
    if (!scan.stopped && (reader.options.flags & KVF_OPEN_CHECK_IMAGE_DATA) != 0)
        check_image_data(scan);
    reader_order_problems(reader);
    if (scan.no_memory) return KVF_NO_MEMORY;
    return scan.read_failed ? KVF_READ_FAILED : KVF_OK;
}
