// The reader behind the opaque KvfReader handle of kvf.h.  Internal to the
// library: the scan fills it in once at open; decoding reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kvf/kvf.h"
#include "kvf/source.h"

struct PictureDecoder; // decoding in progress (kvf_decode_start), owned by the reader

struct KvfReader {
    KvfOptions options;   // limits resolved: no field 0
    KvfSource source;     // where the bytes come from
    int owned_descriptor; // opened by kvf_open_path, closed by kvf_close; else -1
    char* path;           // the name opened, from the allocator, or null
    bool opened;          // one kvf_open_* succeeded
    KvfFailure failure;   // the last failure

    // What the scan found.
    bool has_header;
    KvfHeader header;
    bool extended;
    KvfFooter footer;
    bool has_extension; // the extension area lies wholly inside the file
    KvfExtensionArea extension;
    KvfStatus stamp_status; // KVF_OK, KVF_ABSENT or KVF_PAST_END for the two size bytes
    uint32_t stamp_width;
    uint32_t stamp_height;
    uint64_t stamp_pixels_offset; // just after the two size bytes

    // Decoding in progress; released through release_decoder by kvf_close
    // and by the next kvf_decode_start.
    PictureDecoder* decoder;
    void (*release_decoder)(KvfReader* reader);
    KvfDecodeWarnings warnings;
};

// Memory through the reader's allocator; release takes null.
void* reader_allocate(KvfReader& reader, size_t bytes);
void reader_release(KvfReader& reader, void* block);

// Records a failure and returns its status.
KvfStatus reader_fail(KvfReader& reader, KvfStatus status, uint64_t offset, int system_error = 0,
                      uint32_t rows_complete = 0);
