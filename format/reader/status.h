// What every internal reading operation returns: a status of kvf.h, and
// where a read of the file failed, the offset it tried.  Internal to the
// library and the programs built with it.
#pragma once

#include <cstdint>

#include <kvf/kvf.h>

// The internal layer's names for the statuses it gives.
constexpr KvfStatus kvf_ok = KVF_OK;
constexpr KvfStatus kvf_absent = KVF_ABSENT;     // the area's offset is 0: no such area
constexpr KvfStatus kvf_past_end = KVF_PAST_END; // not wholly inside the file; the missing
                                                 // bytes were read as 0
constexpr KvfStatus kvf_not_found = KVF_NOT_FOUND;
constexpr KvfStatus kvf_not_a_file = KVF_NOT_A_FILE;
constexpr KvfStatus kvf_open_failed = KVF_OPEN_FAILED;
constexpr KvfStatus kvf_read_failed = KVF_READ_FAILED;
constexpr KvfStatus kvf_no_memory = KVF_NO_MEMORY;
constexpr KvfStatus kvf_invalid_argument = KVF_INVALID_ARGUMENT;

// The result of one operation.  `offset` is the file offset of the area the
// operation tried to read (meaningful when `status` is not kvf_ok);
// `system_error` is the errno value for kvf_open_failed and kvf_read_failed,
// else 0.
struct KvfResult {
    KvfStatus status;
    uint64_t offset;
    int system_error;
};
