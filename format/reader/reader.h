// The reader behind the opaque KvfReader handle of kvf.h.  Internal to the
// library: the scan fills it in once at open; decoding reads it.  The
// record is plain data, allocated whole through the reader's allocator, so
// the scan itself allocates nothing; its fields are zeroed at creation up
// to the arrays at its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include <kvf/kvf.h>

#include "reader/source.h"

struct PictureDecoder; // decoding in progress (kvf_decode_start), owned by the reader

// At most one area of each kind.
constexpr size_t reader_area_capacity = 10;
// More than the scan can find in one file (at most 17 problems, and 10
// more from the check of the image data).
constexpr size_t reader_problem_capacity = 32;
// Every message the scan writes is shorter.
constexpr size_t reader_message_bytes = 200;

struct KvfReader {
    KvfOptions options;   // limits resolved: no field 0
    FileSource source;    // where the bytes come from
    int owned_descriptor; // opened by kvf_open_path, closed by kvf_close; else -1
    char* path;           // the name opened, from the allocator, or null
    bool open_tried;      // a kvf_open_* was called
    bool opened;          // one kvf_open_* succeeded
    KvfFailure failure;   // the last failure

    // What the scan found.
    bool has_header;
    KvfHeader header;
    bool extended;
    KvfFooter footer;
    bool has_image_id;  // the image ID lies wholly inside the file
    bool has_extension; // the extension area lies wholly inside the file
    KvfExtensionArea extension;
    KvfStatus stamp_status; // KVF_OK, KVF_ABSENT or KVF_PAST_END for the two size bytes
    uint32_t stamp_width;
    uint32_t stamp_height;
    uint64_t stamp_pixels_offset; // just after the two size bytes
    KvfStatus developer_status;   // KVF_OK, KVF_ABSENT or KVF_PAST_END for the count
    uint32_t developer_entries;

    size_t area_count;
    size_t problem_count;

    // The tables, loaded on their first request.
    bool color_correction_loaded;
    KvfStatus color_correction_status;
    uint16_t* color_correction;
    bool scan_lines_loaded;
    KvfStatus scan_lines_status;
    uint32_t* scan_lines;

    // Decoding in progress; released through release_decoder by kvf_close
    // and by the next kvf_decode_start.
    PictureDecoder* decoder;
    void (*release_decoder)(KvfReader* reader);
    KvfDecodeWarnings warnings;

    // Written before they are read (the image ID whole, when it is read;
    // the lists up to their counts): kvf_create leaves them as allocated.
    uint8_t image_id[256]; // id_length bytes, then zeros
    KvfArea areas[reader_area_capacity];
    KvfProblem problems[reader_problem_capacity];
    char messages[reader_problem_capacity][reader_message_bytes];
};

// Memory through the reader's allocator; release takes null.
void* reader_allocate(KvfReader& reader, size_t bytes);
void reader_release(KvfReader& reader, void* block);

// Records a failure and returns its status.
KvfStatus reader_fail(KvfReader& reader, KvfStatus status, uint64_t offset, int system_error = 0,
                      uint32_t rows_complete = 0);

// Opens the reader on a source the caller made and holds (a program that
// opened the file itself, with its own messages and test hooks) and scans
// it as kvf_open_descriptor and kvf_open_memory do; the source, and its
// descriptor, stay the caller's.  For the programs inside this tree only.
KvfStatus reader_open_source(KvfReader* reader, const FileSource& source);

// The scan of an opened source (reader.source set): fills in what the scan
// found, the areas and the problems.  KVF_OK, or KVF_READ_FAILED when the
// system failed a read (the failure recorded, a read-failed problem added).
KvfStatus reader_scan(KvfReader& reader);

// The system's text for an errno value, written into `buffer` if need be:
// unlike strerror, safe while other threads use other readers.
constexpr size_t reader_error_text_bytes = 128;
const char* reader_error_text(int error, char (&buffer)[reader_error_text_bytes]);

// Adds a problem with a printf-style message; nothing past the capacity.
void reader_add_problem(KvfReader& reader, KvfProblemCode code, uint64_t offset, const char* format,
                        ...) __attribute__((format(printf, 4, 5)));
// Errors first, each severity in the order found.
void reader_order_problems(KvfReader& reader);
