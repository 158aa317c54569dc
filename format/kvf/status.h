// What every reading operation returns: a status, and where a read of the
// file failed, the offset it tried.
#pragma once

#include <cstdint>

#include "kvf/export.h"

enum KvfStatus : uint8_t {
    kvf_ok = 0,
    kvf_absent,           // the area's offset is 0: the file has no such area
    kvf_past_end,         // the area does not lie wholly inside the file; the
                          // bytes that are missing were read as 0
    kvf_not_found,        // no trial name exists
    kvf_not_a_file,       // a folder, FIFO, device or other non-regular file
    kvf_open_failed,      // the system refused to open the file
    kvf_read_failed,      // the system failed a read of the file
    kvf_no_memory,        // a table could not be allocated
    kvf_invalid_argument, // a null or closed source, or an unusable argument
};

// The result of one operation.  `offset` is the file offset of the area the
// operation tried to read (meaningful when `status` is not kvf_ok);
// `system_error` is the errno value for kvf_open_failed and kvf_read_failed,
// else 0.
struct KvfResult {
    KvfStatus status;
    uint64_t offset;
    int system_error;
};

// A short English text for each status ("ok", "out of memory", ...); never
// null, also for values outside the enum.
KVF_API const char* kvf_status_text(KvfStatus status);
