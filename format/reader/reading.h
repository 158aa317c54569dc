// Reading a KVF file's records from a source.  Nothing here prints or keeps
// state between calls: each operation fills in its part of the caller's
// FileInfo (start from FileInfo{}) and returns what happened.
//
// An area that runs past the end of the file is still read, its missing
// bytes as 0, and the result says KVF_PAST_END with the area's offset: a
// caller that wants only whole areas checks the status, one that reports
// what it can takes the record as it is.  After any other failure
// (KVF_READ_FAILED, KVF_INVALID_ARGUMENT) the record is left as it was.
// Offsets are compared with the source's 64-bit size, so an offset with
// bit 31 set is read like any other.
#pragma once

#include <cstdint>

#include "reader/records.h"
#include "reader/source.h"

// Sizes of the fixed areas, in bytes.
constexpr uint32_t header_bytes = 18;
constexpr uint32_t footer_bytes = 26;
constexpr uint32_t extension_bytes = 495;
constexpr uint32_t color_correction_bytes = color_entries * 4 * 2;

// The 18-byte header at offset 0.
ReadResult read_header(const FileSource& source, FileInfo& info);
// The `id_length` bytes after the header, into a zero-filled `image_id`
// (so the ID is always followed by a zero byte).  KVF_ABSENT when
// `id_length` is 0.
ReadResult read_image_id(const FileSource& source, FileInfo& info);

// Reads the last 26 bytes into `footer` and sets `extended` when they carry
// the version 2.0 signature; for a plain file both offsets are set to 0.
// A file shorter than the footer gives KVF_PAST_END (offset 0); then, and
// after a failed read, `extended` is false and the footer all 0.
ReadResult probe_footer(const FileSource& source, FileInfo& info, bool& extended);

// The 495 bytes at the footer's `extension_offset` into `extension` (the
// table pointers and the stamp size are left as they are).  KVF_ABSENT when
// the offset is 0.
ReadResult read_extension(const FileSource& source, FileInfo& info);
// The postage stamp's two size bytes at `postage_stamp_offset`
// (KVF_ABSENT when it is 0); its pixels follow them, stamp_height rows of
// stamp_width pixels of (pixel_depth + 7) / 8 bytes, for read_at.
ReadResult read_stamp_size(const FileSource& source, FileInfo& info);

// Allocate (through the source's allocator) and read the colour-correction
// table (256 x A, R, G, B) at `color_correction_offset` and the scan-line
// table (`height` offsets) at `scan_line_offset`.  A table already loaded is
// released first.  KVF_ABSENT when the offset is 0, KVF_NO_MEMORY when the
// allocator gives nothing.  On KVF_PAST_END the table is loaded, missing
// entries 0; on any other status but KVF_OK the pointer is null.
ReadResult load_color_correction(const FileSource& source, FileInfo& info);
ReadResult load_scan_lines(const FileSource& source, FileInfo& info);
// Releases both tables and sets their pointers to null.
void free_tables(FileInfo& info);

// Reads `count` little-endian entries at `offset` into `table`, widened in
// place (no second buffer); as read_at, bytes past the end read as 0.
ReadResult read_table(const FileSource& source, uint64_t offset, uint16_t* table, size_t count);
ReadResult read_table(const FileSource& source, uint64_t offset, uint32_t* table, size_t count);

// The developer directory's 16-bit entry count at the footer's
// `developer_offset` (KVF_ABSENT, with `entries` 0, when it is 0).
ReadResult read_developer_count(const FileSource& source, const FileInfo& info, uint16_t& entries);

// kvf.h's kvf_uncompressed_file_size for a record at hand.
uint32_t kvf_uncompressed_file_size(const KvfHeader& header);
// True for the image types whose plain files the size rule holds for: the
// uncompressed ones, 1 to 3.
bool size_rule_applies(uint8_t image_type);
