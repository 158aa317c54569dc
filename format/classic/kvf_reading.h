// The programs' reading steps: each reads its part of the file into the
// run's FileInfo through the core and prints the message of a failure
// at the moment it happens; reading goes on past each area it cannot
// reach.  An offset with bit 31 set cannot be reached (its seek fails).
// Each step takes an optional record of the first read the system failed
// (EIO and the like, not a short file): its bytes read as 0 and the report
// goes on as before, while the caller can name the cause.
#pragma once

#include <cstdint>

#include "reader/records.h"
#include "reader/source.h"

// True for an offset the programs cannot seek to: bit 31 set.
inline bool classic_seek_fails(uint32_t offset) { return static_cast<int32_t>(offset) < 0; }

// Keeps `result` in `*failure` when it is a failed system read and none
// was kept before (`*failure` starts as KVF_OK); a null `failure` keeps
// nothing.
inline void note_read_failure(ReadResult* failure, const ReadResult& result) {
    if (failure != nullptr && failure->status == KVF_OK && result.status == KVF_READ_FAILED) {
        *failure = result;
    }
}

// Header and image ID; bytes past the end of the file read as 0.
void read_kvf_header(const FileSource& file, FileInfo& info, ReadResult* failure = nullptr);
// -1 when the file is shorter than the footer (after printing the seek
// message), 0 for a plain file, 1 for an extended file.
int probe_kvf_footer(const FileSource& file, FileInfo& info, ReadResult* failure = nullptr);
// 0, or -1 when the area cannot be reached.  Sets both table pointers to
// null, loads the tables when `load_tables` and reads the stamp size.
int read_kvf_extension(const FileSource& file, FileInfo& info, bool load_tables,
                       ReadResult* failure = nullptr);
int load_color_correction_table(const FileSource& file, FileInfo& info,
                                ReadResult* failure = nullptr);
int load_scan_line_table(const FileSource& file, FileInfo& info, ReadResult* failure = nullptr);
void free_kvf_tables(FileInfo& info);
