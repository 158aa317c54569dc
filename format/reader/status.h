// What every internal reading operation returns: a status of kvf.h, and
// where a read of the file failed, the offset it tried.  Internal to the
// library and the programs built with it.
#pragma once

#include <cstdint>

#include <kvf/kvf.h>

// The result of one operation.  `offset` is the file offset of the area the
// operation tried to read (meaningful when `status` is not KVF_OK);
// `system_error` is the errno value for KVF_OPEN_FAILED and KVF_READ_FAILED,
// else 0.
struct ReadResult {
    KvfStatus status;
    uint64_t offset;
    int system_error;
};
