/*
 * Reads one file's areas in a fixed order through the KVF library and collects what is wrong as a
 * list of problems, from which file_verdict later works out the verdict. check_source drives it:
 * header, footer, image ID, then for an extended file the extension area with its tables and the
 * developer directory. Each optional area is tested against the file's size before it is read, and
 * its `has_` flag is set only after the read succeeded. An area past the end is recorded and the
 * checks go on, but a failed read or allocation stops them. check_source only adds to a record, so
 * reset_file_check must run between files.
 */
#include "file_check.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "format_text.h"
#include "kvf/reading.h"

namespace {

// These codes say that the file could not be examined, which file_verdict ranks apart from damage.
// A new code passed to check_unreadable must be added here too, or its file would count as
// damaged.
bool is_unreadable_code(const char* code) {
    return std::strcmp(code, "not-found") == 0 || std::strcmp(code, "not-a-file") == 0 ||
           std::strcmp(code, "unreadable-folder") == 0 || std::strcmp(code, "read-failed") == 0 ||
           std::strcmp(code, "out-of-memory") == 0;
}

// These codes give the not-kvf verdict only while the file is not marked extended.
bool is_not_kvf_code(const char* code) {
    return std::strcmp(code, "short-file") == 0 || std::strcmp(code, "implausible-header") == 0;
}

// False, with the file marked unreadable, when the system failed a read or
// an allocation; a read past the end is no failure here.
bool read_succeeded(FileCheck& check, const KvfResult& result) {
    if (result.status == kvf_read_failed) {
        check_unreadable(check, "read-failed",
                         format_text("reading at offset %" PRIu64 " failed: %s", result.offset,
                                        std::strerror(result.system_error)));
        return false;
    }
    if (result.status == kvf_no_memory) {
        check_unreadable(check, "out-of-memory",
                         format_text("no memory for the table at offset %" PRIu64,
                                        result.offset));
        return false;
    }
    return true;
}

// True when the area lies inside the file; otherwise names it by a problem.
bool area_inside(FileCheck& check, const KvfSource& source, const char* code, const char* what,
                 uint64_t offset, uint64_t length) {
    if (kvf_area_fits(source, offset, length)) return true;
    // The callers pass 32-bit offsets and short lengths, so the 64-bit sum cannot wrap. A
    // scan-line table for 100 rows takes 400 bytes; at offset 1000 it ends at 1400, which a
    // 1200-byte file does not hold.
    add_problem(check, code, severity_error,
                format_text("the %s (%" PRIu64 " bytes at offset %" PRIu64
                               ") ends at %" PRIu64 ", past the end of the %" PRIu64 "-byte file",
                               what, length, offset, offset + length, check.size));
    return false;
}

bool is_plausible_depth(uint8_t depth) {
    return depth == 1 || depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

bool is_plausible_entry_size(uint8_t bits) {
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The plausibility test of a header, each failure a problem `code`.  A
// plain file carries no signature, so its header must look like one; an
// extended file's header must be sound too, though its undefined image
// type is only the undefined-image-type warning.
void check_header_plausibility(FileCheck& check, const char* code, bool check_image_type) {
    // The tests are independent of each other, so one header can give several problems with the
    // same code.
    const KvfHeader& h = check.info.header;
    if (h.color_map_type > 1) {
        add_problem(check, code, severity_error,
                    format_text("color_map_type is %u, not 0 or 1", unsigned{h.color_map_type}));
    }
    if (check_image_type && is_undefined_image_type(h.image_type)) {
        add_problem(check, code, severity_error,
                    format_text("image_type %u is not defined", unsigned{h.image_type}));
    }
    // Image type 0 passes with any depth, and in the next test with a zero width or height.
    if (h.image_type != 0 && !is_plausible_depth(h.pixel_depth)) {
        add_problem(check, code, severity_error,
                    format_text("pixel_depth is %u, not 1, 8, 15, 16, 24 or 32",
                                   unsigned{h.pixel_depth}));
    }
    if (h.image_type != 0 && (h.width == 0 || h.height == 0)) {
        add_problem(check, code, severity_error,
                    format_text("the image is %u x %u pixels", unsigned{h.width},
                                   unsigned{h.height}));
    }
    // The entry size is tested only when color_map_type is 1; with 0 any value passes.
    if (h.color_map_type == 1 && !is_plausible_entry_size(h.color_map_entry_size)) {
        add_problem(check, code, severity_error,
                    format_text("color_map_entry_size is %u, not 15, 16, 24 or 32",
                                   unsigned{h.color_map_entry_size}));
    }
}

void check_plain_size(FileCheck& check) {
    const KvfHeader& h = check.info.header;
    // For types 1 to 3 the size is worked out from the header and must match exactly, so extra
    // bytes at the end are a mismatch just as missing ones are. Only files that are not extended
    // come here.
    if (h.image_type < 1 || h.image_type > 3) return;
    const uint32_t expected = kvf_uncompressed_file_size(h);
    if (check.size != expected) {
        add_problem(check, "size-mismatch", severity_error,
                    format_text("the file is %" PRIu64 " bytes long; its header calls for %" PRIu32,
                                   check.size, expected));
    }
}

// Every finding here is a warning, so none of them changes the verdict.
void check_extension_fields(FileCheck& check) {
    const KvfExtension& e = check.info.extension;
    if (e.extension_size != kvf_extension_bytes) {
        add_problem(check, "extension-size", severity_warning,
                    format_text("extension_size is %u, not %u", unsigned{e.extension_size},
                                   unsigned{kvf_extension_bytes}));
    }
    // The attribute bits are the low four of the descriptor: 0x28 gives 8.
    const unsigned attribute_bits = check.info.header.image_descriptor & 0x0f;
    if (e.alpha_attribute == 0 && attribute_bits != 0) {
        add_problem(check, "inconsistent-alpha", severity_warning,
                    format_text("alpha_attribute is 0 (no alpha data) but the image descriptor "
                                   "gives %u attribute bits",
                                   attribute_bits));
    }
    // A month of 0 turns the test off, so an all-zero date gives no warning, while month 5 with
    // day 0 does. The day's limit is 31 in every month, and the year is not tested.
    const bool date_in_range = e.save_month <= 12 && e.save_day >= 1 && e.save_day <= 31 &&
                               e.save_hour <= 23 && e.save_minute <= 59 && e.save_second <= 59;
    if (e.save_month != 0 && !date_in_range) {
        add_problem(check, "bad-date", severity_warning,
                    format_text("the save date is month %u, day %u, %u:%u:%u",
                                   unsigned{e.save_month}, unsigned{e.save_day},
                                   unsigned{e.save_hour}, unsigned{e.save_minute},
                                   unsigned{e.save_second}));
    }
}

// The stamp's two size bytes, then its pixels.
bool check_stamp(FileCheck& check, const KvfSource& source) {
    const uint32_t offset = check.info.extension.postage_stamp_offset;
    const char* code = "postage-stamp-past-end";
    // The two size bytes are tested and read on their own, because the length of the pixels
    // depends on them.
    if (!area_inside(check, source, code, "postage stamp's size", offset, 2)) return true;
    if (!read_succeeded(check, kvf_read_stamp_size(source, check.info))) return false;
    // Set before the pixels are tested, so the stamp's width and height are reported even when its
    // pixels run past the end.
    check.has_stamp = true;
    const KvfExtension& e = check.info.extension;
    // Rounds up to whole bytes: depth 15 gives 22 / 8 = 2, depth 1 gives 1. A 64 x 48 stamp at
    // depth 24 therefore takes 64 * 48 * 3 = 9216 bytes.
    const uint64_t pixel_bytes = (uint64_t{check.info.header.pixel_depth} + 7) / 8;
    const uint64_t length = uint64_t{e.stamp_width} * e.stamp_height * pixel_bytes;
    // The pixels start after the two size bytes. The offset is widened first, since adding 2 to a
    // 32-bit offset near its maximum would wrap to a small one. The pixels are only measured here,
    // not read.
    if (!kvf_area_fits(source, uint64_t{offset} + 2, length)) {
        add_problem(check, code, severity_error,
                    format_text("the postage stamp's %u x %u pixels (%" PRIu64
                                   " bytes at offset %" PRIu64 ") end at %" PRIu64
                                   ", past the end of the %" PRIu64 "-byte file",
                                   unsigned{e.stamp_width}, unsigned{e.stamp_height}, length,
                                   uint64_t{offset} + 2, uint64_t{offset} + 2 + length, check.size));
    }
    return true;
}

bool check_scan_lines(FileCheck& check, const KvfSource& source) {
    const uint32_t offset = check.info.extension.scan_line_offset;
    const unsigned rows = check.info.header.height;
    if (!area_inside(check, source, "scan-line-table-past-end", "scan-line table", offset,
                     uint64_t{rows} * 4)) {
        return true;
    }
    if (!read_succeeded(check, kvf_load_scan_line_table(source, check.info))) return false;
    // The table belongs to check.info and stays there for the report until release_file_check
    // frees it.
    const uint32_t* table = check.info.extension.scan_line_table;
    unsigned outside = 0, first = 0;
    // All bad rows are gathered into one problem, since a table can have as many as 65535 rows.
    // `first` has a meaning only when `outside` is not 0.
    for (unsigned row = 0; row < rows; ++row) {
        // An entry equal to the size is already outside: in a 1000-byte file 999 is the last valid
        // offset.
        if (table[row] >= check.size) {
            if (outside == 0) first = row;
            ++outside;
        }
    }
    if (outside != 0) {
        add_problem(check, "scan-line-past-end", severity_error,
                    format_text("%u of %u scan-line entries point at or past the end of the %" PRIu64
                                   "-byte file; the first is row %u, offset %" PRIu32,
                                   outside, rows, check.size, first, table[first]));
    }
    return true;
}

bool check_extension(FileCheck& check, const KvfSource& source, bool load_tables) {
    const uint32_t offset = check.info.footer.extension_offset;
    // True although nothing was read: the problem is recorded, and check_source can still go on to
    // the developer directory.
    if (!area_inside(check, source, "extension-past-end", "extension area", offset,
                     kvf_extension_bytes)) {
        return true;
    }
    if (!read_succeeded(check, kvf_read_extension(source, check.info))) return false;
    check.has_extension = true;
    check_extension_fields(check);

    const KvfExtension& e = check.info.extension;
    // `load_tables` is tested last, so a table past the end is reported whether or not it was to
    // be loaded and the verdict does not depend on that choice. An offset of 0 means there is no
    // such table, as for the stamp and the scan lines below.
    if (e.color_correction_offset != 0 &&
        area_inside(check, source, "color-correction-past-end", "colour-correction table",
                    e.color_correction_offset, kvf_color_correction_bytes) &&
        load_tables) {
        if (!read_succeeded(check, kvf_load_color_correction_table(source, check.info))) return false;
    }
    if (e.postage_stamp_offset != 0 && !check_stamp(check, source)) return false;
    if (e.scan_line_offset != 0 && !check_scan_lines(check, source)) return false;
    return true;
}

// Only the two bytes of the entry count are tested and read; the entries themselves are not looked
// at.
bool check_developer_directory(FileCheck& check, const KvfSource& source) {
    const uint32_t offset = check.info.footer.developer_offset;
    if (!area_inside(check, source, "developer-directory-past-end",
                     "developer directory's entry count", offset, 2)) {
        return true;
    }
    if (!read_succeeded(check, kvf_read_developer_count(source, check.info, check.developer_entries)))
        return false;
    check.has_developer_count = true;
    return true;
}

} // namespace

// This leaves 0 to 3, 9 to 11, 32 to 35 and 128 to 255 as defined types.
bool is_undefined_image_type(uint8_t image_type) {
    return (image_type >= 4 && image_type <= 8) || (image_type >= 12 && image_type <= 31) ||
           (image_type >= 36 && image_type <= 127);
}

void release_file_check(FileCheck& check) { kvf_free_tables(check.info); }

void reset_file_check(FileCheck& check) {
    // The tables must be released before `info` is overwritten, or the pointers to them would be
    // lost.
    release_file_check(check);
    check.info = KvfFileInfo{};
    check.size = 0;
    check.examined = false;
    check.has_header = false;
    check.extended = false;
    check.has_image_id = false;
    check.has_extension = false;
    check.has_stamp = false;
    check.has_developer_count = false;
    check.developer_entries = 0;
    check.problems.clear();
}

// The code is kept as a pointer, not copied, so it must outlive the record; the checks here pass
// string literals.
void add_problem(FileCheck& check, const char* code, ProblemSeverity severity,
                 std::string message) {
    check.problems.push_back(CheckProblem{code, severity, std::move(message)});
}

void check_unreadable(FileCheck& check, const char* code, std::string message) {
    // Clearing `examined` keeps the size, the header and the later areas out of the JSON line,
    // even when some of them were read before the failure.
    check.examined = false;
    add_problem(check, code, severity_error, std::move(message));
}

void check_source(FileCheck& check, const KvfSource& source, bool load_tables) {
    check.examined = true;
    // Needed before any area is tested, because the messages and the scan-line check use it.
    check.size = source.size;
    if (source.size < kvf_header_bytes) {
        add_problem(check, "short-file", severity_error,
                    format_text("the file is %" PRIu64 " bytes long, shorter than the %u-byte header",
                                   source.size, unsigned{kvf_header_bytes}));
        return;
    }
    if (!read_succeeded(check, kvf_read_header(source, check.info))) return;
    check.has_header = true;

    bool extended = false;
    // A file too short to hold a footer is taken as plain without probing.
    if (source.size >= kvf_footer_bytes) {
        if (!read_succeeded(check, kvf_probe_footer(source, check.info, extended))) return;
    }
    check.extended = extended;

    // The image ID follows the header directly. When it runs past the end, the problem is recorded
    // and the remaining checks still run.
    const uint8_t id_length = check.info.header.id_length;
    if (id_length != 0 && area_inside(check, source, "image-id-past-end", "image ID",
                                      kvf_header_bytes, id_length)) {
        if (!read_succeeded(check, kvf_read_image_id(source, check.info))) return;
        check.has_image_id = true;
    }

    if (!extended) {
        check_header_plausibility(check, "implausible-header", true);
        check_plain_size(check);
        return;
    }
    // The code differs from the plain case because the verdict does: an implausible header makes a
    // plain file not-kvf but an extended one damaged.
    check_header_plausibility(check, "implausible-extended-header", false);
    if (is_undefined_image_type(check.info.header.image_type)) {
        add_problem(check, "undefined-image-type", severity_warning,
                    format_text("image_type %u is not defined",
                                   unsigned{check.info.header.image_type}));
    }
    if (check.info.footer.extension_offset != 0 && !check_extension(check, source, load_tables))
        return;
    // The result can be ignored: this is the last step, and a failure has already been recorded.
    if (check.info.footer.developer_offset != 0) check_developer_directory(check, source);
}

void order_problems(FileCheck& check) {
    // A warning A, an error B and a warning C, found in that order, become B, A, C. The verdict is
    // the same before and after.
    std::stable_partition(check.problems.begin(), check.problems.end(),
                          [](const CheckProblem& p) { return p.severity == severity_error; });
}

// Gives the highest verdict among the errors; warnings are skipped, so a file with nothing else is
// valid. std::max compares the numeric values of the verdicts, so those values are the ranking.
KvfVerdict file_verdict(const FileCheck& check) {
    KvfVerdict verdict = verdict_valid;
    for (const CheckProblem& p : check.problems) {
        if (p.severity != severity_error) continue;
        KvfVerdict v = verdict_damaged;
        if (is_unreadable_code(p.code)) {
            v = verdict_unreadable;
        } else if (is_not_kvf_code(p.code) && !check.extended) {
            v = verdict_not_kvf;
        }
        verdict = std::max(verdict, v);
    }
    return verdict;
}

const char* verdict_name(KvfVerdict verdict) {
    switch (verdict) {
    case verdict_valid: return "valid";
    case verdict_damaged: return "damaged";
    case verdict_not_kvf: return "not-kvf";
    case verdict_unreadable: return "unreadable";
    }
    // Reached only by a value outside the four verdicts.
    return "unreadable";
}

const char* severity_name(ProblemSeverity severity) {
    return severity == severity_error ? "error" : "warning";
}
